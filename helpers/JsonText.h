// A text written into a JSON body we send: quoted, with quotes, backslashes and
// control characters escaped (other bytes, UTF-8 included, pass as they are).
#pragma once

#include <cstddef>
#include <string>

void AppendJsonText(std::string& out, const char* text, size_t len);
