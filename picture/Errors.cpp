/*
 * Builds the texts for failures that name a path or extension, and the error types' constructors,
 * each handing PictureError its message, the file concerned (if any) and the system's reason;
 * DisplayText prepares a message for display.
 */
#include "Errors.h"

namespace picture {

namespace texts {
std::string FileOpenFailed(std::string_view path)
{
    return "ファイル " + std::string(path) + " は開けません";
}

std::string FileCreateFailed(std::string_view path)
{
    return "ファイル " + std::string(path) + " を作成できません";
}

std::string UnknownExtension(std::string_view extension)
{
    return "拡張子 ." + std::string(extension) + " の画像形式は処理できません";
}
} // namespace texts

// A read failure knows no file, so the file stays empty.
ReadError::ReadError(std::error_code reason) : PictureError(std::string(texts::ReadError), {}, reason) {}
WriteError::WriteError(std::string file, std::error_code reason)
    : PictureError(std::string(texts::WriteError), std::move(file), reason)
{
}
FileOpenError::FileOpenError(std::string_view path, std::error_code reason)
    : PictureError(texts::FileOpenFailed(path), std::string(path), reason)
{
}
FileCreateError::FileCreateError(std::string_view path, std::error_code reason)
    : PictureError(texts::FileCreateFailed(path), std::string(path), reason)
{
}
OutOfMemoryError::OutOfMemoryError() : PictureError(std::string(texts::OutOfMemory)) {}

std::string DisplayText(std::string_view message)
{
    std::string text(message);
    // Casting to unsigned char makes UTF-8 trailing bytes compare above '.'. An empty message
    // stays empty, "abc" becomes "abc.", and "x)" stays as it is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace picture
