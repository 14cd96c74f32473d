#include "python/registration.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace py = pybind11;

namespace python::detail {

namespace {

using Call = py::handle (*)(py::detail::function_call&);

// The own call of every guarded method overload, by its record; filled at import, read with the interpreter lock.
std::unordered_map<const py::detail::function_record*, Call>& ownCalls() {
    static std::unordered_map<const py::detail::function_record*, Call> calls;
    return calls;
}

// pybind11 checks a method's self only as far as its parameter asks: a member function bound directly takes a
// pointer, which None fills with null, and a plain object parameter takes anything. A self that is no instance
// of the method's class leaves the overload as an argument that does not convert does, so that the call ends in
// pybind11's TypeError when no overload takes it.
py::handle callWithOwnSelf(py::detail::function_call& call) {
    auto* type = reinterpret_cast<PyTypeObject*>(call.func.scope.ptr());
    if (call.args.empty() || !PyObject_TypeCheck(call.args.front().ptr(), type)) {
        return PYBIND11_TRY_NEXT_OVERLOAD;
    }
    return ownCalls().at(&call.func)(call);
}

// The first overload of a pybind11 function (also inside an instance method), or null for any other object.
py::detail::function_record* overloadsOf(py::handle function) {
    if (PyInstanceMethod_Check(function.ptr())) {
        function = PyInstanceMethod_GET_FUNCTION(function.ptr());
    }
    if (!PyCFunction_Check(function.ptr())) {
        return nullptr;
    }
    const py::handle self = PyCFunction_GET_SELF(function.ptr());
    if (!self || !py::isinstance<py::capsule>(self)) {
        return nullptr;
    }
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(capsule)) {
        return nullptr;
    }
    return capsule.get_pointer<py::detail::function_record>();
}

// What guarding a class found: the methods and accessors it holds, and the overloads guarded among them.
struct GuardCount {
    std::size_t methods = 0;
    std::size_t guarded = 0;
};

void guardOverloads(py::handle function, py::handle type, GuardCount& count) {
    for (auto* record = overloadsOf(function); record != nullptr; record = record->next) {
        // Constructors, __setstate__ among them, have their self checked by pybind11.
        if (record->is_method && !record->is_constructor && record->scope.is(type)) {
            if (record->impl != &callWithOwnSelf) {
                ownCalls().emplace(record, record->impl);
                record->impl = &callWithOwnSelf;
            }
            ++count.guarded;
        }
    }
}

// Every method, operator and property accessor the class holds itself. A class with methods of which none could be
// guarded is refused: pybind11 no longer keeps its functions as this code reads them.
void guardMethods(py::handle type) {
    auto* typeObject = reinterpret_cast<PyTypeObject*>(type.ptr());
    GuardCount count;
    // The methods are told by the interpreter's own types, whatever pybind11 makes of them.
    for (const auto& member : py::reinterpret_borrow<py::dict>(typeObject->tp_dict)) {
        if (PyObject_TypeCheck(member.second.ptr(), &PyProperty_Type)) {
            for (const char* accessor : {"fget", "fset", "fdel"}) {
                const auto function = member.second.attr(accessor);
                count.methods += function.is_none() ? 0 : 1;
                guardOverloads(function, type, count);
            }
        } else {
            PyObject* object = member.second.ptr();
            count.methods += PyInstanceMethod_Check(object) || PyFunction_Check(object) ? 1 : 0;
            guardOverloads(member.second, type, count);
        }
    }
    if (count.methods > 0 && count.guarded == 0) {
        throw std::runtime_error(std::string("Cannot guard the methods of ") + typeObject->tp_name + ": none of its "
                                 + std::to_string(count.methods)
                                 + " methods has a pybind11 function record that the guard can read");
    }
}

// Below protocol 2, object.__reduce_ex__ goes to copyreg, which rebuilds the object through the first base
// whose own __new__ makes it: pybind11's common base, whose allocation throws a C++ exception through C for a
// type it never registered, which aborts the interpreter. Protocol 2's form (copyreg.__newobj__, then
// __setstate__ with the state) pickles as well with the older protocols, and unpickles with them.
void pickleOlderProtocolsAsProtocol2(py::handle type) {
    if (PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dict, "__reduce_ex__") != nullptr) {
        return;
    }
    type.attr("__reduce_ex__") = py::cpp_function(
        [](const py::object& self, int protocol) {
            const auto object = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
            return object.attr("__reduce_ex__")(self, std::max(protocol, 2));
        },
        py::name("__reduce_ex__"), py::is_method(type), py::arg("protocol"), py::pos_only());
}

// object.__reduce__ and copyreg's own reduction still take that path: pybind11's classes inherit their __new__.
// With a __new__ of its own, as a type defined in C has, the class is the base they find, and they refuse it with
// TypeError "cannot pickle". It is the interpreter's one wrapper of tp_new, bound to the class, so the allocation
// stays as it is.
void ownNew(py::handle type) {
    auto* typeObject = reinterpret_cast<PyTypeObject*>(type.ptr());
    if (PyDict_GetItemString(typeObject->tp_dict, "__new__") != nullptr) {
        return;
    }
    const py::object objectNew = py::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__new__");
    if (!PyCFunction_Check(objectNew.ptr())) {
        return;
    }
    auto* wrapper = reinterpret_cast<PyCFunctionObject*>(objectNew.ptr())->m_ml;
    const auto own = py::reinterpret_steal<py::object>(PyCFunction_NewEx(wrapper, type.ptr(), nullptr));
    if (!own) {
        throw py::error_already_set();
    }
    type.attr("__new__") = own;
}

} // namespace

void registerType(const std::type_info& type, const std::string& name, const std::function<void()>& registerFunction) {
    if (const auto* bound = py::detail::get_type_info(type)) {
        const auto boundName = py::handle(reinterpret_cast<PyObject*>(bound->type)).attr("__name__").cast<std::string>();
        if (boundName == name) {
            return;
        }
        throw std::runtime_error(std::string("Type `") + type.name() + "` already registered in pybind as \"" + boundName
                                 + "\", not \"" + name + "\"!");
    }
    registerFunction();
}

void guardBoundType(const std::type_info& type, void* (*refuse)(std::size_t)) {
    auto* bound = py::detail::get_type_info(type);
    if (bound == nullptr) {
        return;
    }
    bound->operator_new = refuse;
    const py::handle typeObject(reinterpret_cast<PyObject*>(bound->type));
    pickleOlderProtocolsAsProtocol2(typeObject);
    ownNew(typeObject);
    guardMethods(typeObject);
}

void throwNotInitialised(const std::type_info& type) {
    std::string name = type.name();
    if (const auto* bound = py::detail::get_type_info(type)) {
        name = bound->type->tp_name;
        name.erase(0, name.rfind('.') + 1);
    }
    throw py::type_error(name + " object is not initialised");
}

} // namespace python::detail
