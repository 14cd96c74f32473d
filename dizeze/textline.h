#pragma once

// Text lines read in bounded memory.

#include <iosfwd>
#include <string_view>
#include <vector>

namespace dizeze {

enum class LineRead { LINE, END, TOO_LONG };

// The next line as std::getline cuts it (a last line without a line feed counts, a failed read ends the input),
// taking in no more of it than the buffer holds: TOO_LONG when the line goes on beyond that. A buffer of n + 1
// bytes takes lines of up to n bytes, line feed not counted; the line views the buffer.
LineRead readLine(std::istream& input, std::vector<char>& buffer, std::string_view& line);

} // namespace dizeze
