#include "dizeze/textline.h"

#include <istream>

namespace dizeze {

LineRead readLine(std::istream& input, std::vector<char>& buffer, std::string_view& line) {
    input.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(input.gcount());
    if (input.bad() || (count == 0 && input.fail())) {
        return LineRead::END;
    }
    if (input.fail()) {
        return LineRead::TOO_LONG;
    }
    // The line feed that ended the line was counted but not stored.
    line = std::string_view(buffer.data(), input.eof() ? count : count - 1);
    return LineRead::LINE;
}

} // namespace dizeze
