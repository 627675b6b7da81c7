#pragma once

// Every failure of reading, writing or converting a picture is one of these. The type is
// the kind (tests and callers branch on it); the message is the exact text the user sees.

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace picture {

// Besides its text, a failure of the file layer may carry the file it concerns and the
// operating system's reason; the windows show the text alone, the command line all three.
class PictureError : public std::runtime_error {
public:
    explicit PictureError(const std::string& message, std::string file = {}, std::error_code reason = {})
        : std::runtime_error(message), m_file(std::move(file)), m_reason(reason)
    {
    }

    // The file, where the failing step knows it; empty otherwise.
    const std::string& file() const { return m_file; }
    // The system's reason, where one caused the failure; empty otherwise.
    std::error_code reason() const { return m_reason; }

private:
    std::string m_file;
    std::error_code m_reason;
};

// The file ended before something its headers announce, or could not be read.
class ReadError : public PictureError {
public:
    explicit ReadError(std::error_code reason = {});
};

// Fewer bytes reached the file than were asked for.
class WriteError : public PictureError {
public:
    explicit WriteError(std::string file = {}, std::error_code reason = {});
};

class FileOpenError : public PictureError {
public:
    explicit FileOpenError(std::string_view path, std::error_code reason = {});
};

class FileCreateError : public PictureError {
public:
    explicit FileCreateError(std::string_view path, std::error_code reason = {});
};

// The bytes are not a picture of the kind the file name selects, or an extension no kind
// understands. The message says which.
class InvalidGraphic : public PictureError {
public:
    using PictureError::PictureError;
};

// An operation the picture cannot do in its state (a row index out of range).
class InvalidGraphicOperation : public PictureError {
public:
    using PictureError::PictureError;
};

// The picture does not fit in memory, or passes the size a decoded picture may have.
class OutOfMemoryError : public PictureError {
public:
    OutOfMemoryError();
};

// The system's texts, in one place.
namespace texts {
inline constexpr std::string_view ReadError = "ストリームからの読み込みエラー";
inline constexpr std::string_view WriteError = "ストリームへの書き込みエラー";
inline constexpr std::string_view InvalidBitmap = "ビットマップイメージが不正です";
inline constexpr std::string_view InvalidIcon = "アイコンイメージが不正です";
inline constexpr std::string_view InvalidMetafile = "メタファイルが不正です";
inline constexpr std::string_view RowIndexOutOfRange = "スキャンライン のインデックスが範囲を越えました";
inline constexpr std::string_view OutOfMemory = "メモリが不足しています";
inline constexpr std::string_view NothingToSave = "保存する画像がありません。";
// PNG, read by the command line and the page only.
inline constexpr std::string_view InvalidPng = "PNGイメージが不正です";
inline constexpr std::string_view PngChecksum = "PNGイメージのチェックサムが一致しません";
inline constexpr std::string_view PngCompressedData = "PNGイメージの圧縮データが不正です";
inline constexpr std::string_view PngTooLarge = "PNGイメージが大きすぎます";

std::string FileOpenFailed(std::string_view path);        // "ファイル %s は開けません"
std::string FileCreateFailed(std::string_view path);      // "ファイル %s を作成できません"
std::string UnknownExtension(std::string_view extension); // "拡張子 .%s の画像形式は処理できません"
} // namespace texts

// What the error displays show: the message with "." appended when its last character
// sorts after "." (a message ending in a letter or a Japanese character gets one; one
// ending in "." or another low character such as ")" does not). Compares the last
// byte: every multi-byte UTF-8 character ends in a byte above ".".
std::string DisplayText(std::string_view message);

} // namespace picture
