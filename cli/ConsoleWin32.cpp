#include "Console.h"

#include <cstdio>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace cli {

namespace {

// A console shows characters, not bytes: UTF-8 written to it byte by byte comes out in the
// console's code page. This buffer gathers the program's UTF-8 and hands the console whole
// characters in UTF-16; a character split across two writes waits for its last byte.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_pending.append(text, std::size_t(count));
        return count;
    }
    int sync() override { return flush() ? 0 : -1; }

private:
    // The length of `m_pending` without an unfinished UTF-8 sequence at its end.
    std::size_t completeLength() const
    {
        std::size_t end = m_pending.size();
        for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
            const unsigned char byte = static_cast<unsigned char>(m_pending[end - back]);
            if ((byte & 0xC0) != 0x80) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                return length > back ? end - back : end;
            }
        }
        return end;
    }

    bool flush()
    {
        const std::size_t complete = completeLength();
        if (complete == 0)
            return true;
        const int units = ::MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), int(complete), nullptr, 0);
        std::wstring wide(std::size_t(units > 0 ? units : 0), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), int(complete), wide.data(), units);
        m_pending.erase(0, complete);
        const wchar_t* at = wide.data();
        DWORD left = DWORD(wide.size());
        while (left > 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(m_console, at, left, &written, nullptr) || written == 0)
                return false;
            at += written;
            left -= written;
        }
        return true;
    }

    HANDLE m_console;
    std::string m_pending;
};

std::string utf8(const wchar_t* wide)
{
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string text(std::size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();
    return text;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

void showOnConsole(std::ostream& stream, DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (!isConsole(handle))
        return;
    // The progress line clears itself with an escape sequence, which Windows 10 and later
    // consoles follow once asked; an older one shows it, which costs no more than looks.
    DWORD mode = 0;
    ::GetConsoleMode(handle, &mode);
    ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // Lives as long as the process: the streams flush at exit, after static objects are gone.
    stream.rdbuf(new ConsoleBuffer(handle));
}

} // namespace

std::vector<std::string> Utf8Arguments(int, char**)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void SetUpStandardStreams()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    showOnConsole(std::cout, STD_OUTPUT_HANDLE);
    showOnConsole(std::cerr, STD_ERROR_HANDLE);
}

bool StandardInputIsTerminal()
{
    return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

bool StandardOutputIsTerminal()
{
    return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

bool StandardErrorIsTerminal()
{
    return isConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

} // namespace cli
