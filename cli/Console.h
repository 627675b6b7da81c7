#pragma once

// The command line and the standard streams as each system has them. The program holds
// UTF-8 text; these bring it in and out.

#include <string>
#include <vector>

namespace cli {

// The arguments after the program's name, as UTF-8. On Windows they come from the UTF-16
// command line, so that a name the narrow code page cannot spell arrives whole.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes std::cout and std::cerr carry the program's UTF-8 text: into a file or a pipe as the
// same bytes (on Windows without turning "\n" into "\r\n", and standard input and output
// carry pictures byte for byte), on a Windows console as the characters themselves. Call
// once, before anything is written. On POSIX it also has the system give its reasons (no
// such file, permission denied) in the user's language.
void SetUpStandardStreams();

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

} // namespace cli
