// The Python class CoreManager: one table of bound rows, in their fixed order.

#include "python/coremanager.h"
#include "python/registration.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <list>
#include <string>
#include <utility>

namespace py = pybind11;

namespace python {

namespace {

// One bound method: Python name, member, keyword names and the docstring's summary line.
template <typename Member, std::size_t N>
struct Row {
    const char* name;
    Member member;
    std::array<const char*, N> arguments;
    const char* summary;
};

template <typename Member, typename... Names>
Row<Member, sizeof...(Names)> row(const char* name, Member member, const char* summary, Names... arguments) {
    return Row<Member, sizeof...(Names)>{name, member, {arguments...}, summary};
}

// Summary, "", "Parameters", "----------", then the argument names or "None".
template <std::size_t N>
std::string docstring(const char* summary, const std::array<const char*, N>& arguments) {
    std::string text = std::string(summary) + "\n\nParameters\n----------";
    if (N == 0) {
        text += "\nNone";
    }
    for (const char* argument : arguments) {
        text += std::string("\n") + argument;
    }
    return text;
}

template <typename Member, std::size_t N, std::size_t... I>
void bindRow(py::class_<CoreManager>& binding, const Row<Member, N>& each, std::index_sequence<I...>) {
    // The class keeps the text for the life of the process.
    static std::list<std::string> texts;
    texts.push_back(docstring(each.summary, each.arguments));
    binding.def(each.name, each.member, texts.back().c_str(), py::arg(each.arguments[I])...);
}

template <typename... Rows>
void bindRows(py::class_<CoreManager>& binding, const Rows&... rows) {
    (bindRow(binding, rows, std::make_index_sequence<std::tuple_size_v<decltype(rows.arguments)>>()), ...);
}

} // namespace

void CoreManager::registerCoreManager(const py::module_& module) {
    genericRegisterType<CoreManager>(module, "CoreManager", [&module]() {
        py::class_<CoreManager> binding(module, "CoreManager");
        binding.def(py::init<>());
        bindRows(binding, row("getPropertyIds", &CoreManager::getPropertyIds,
                              "Retrieve a list of available property IDs."));
    });
}

} // namespace python
