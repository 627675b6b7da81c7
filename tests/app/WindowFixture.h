#pragma once

// The main window under test, with the user played through the scripted user, and the
// helpers the window tests share.

#include "app/Unit1.h"

#include "picture/PathText.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "platform/Application.h"
#include "platform/Halt.h"
#include "platform/ScriptedUser.h"
#include "platform/WindowProbe.h"
#include "scrambler/ScramblePicture.h"
#include "support/BmpBuilder.h"
#include "support/Files.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace windowtest {

namespace fs = std::filesystem;
namespace probe = testsupport::window;
using platform::MessageKind;

inline constexpr const char* Title = "Zandrel1.0.0";

using testsupport::contentsOf;
using testsupport::writeFile;

// A 24-bit bottom-up BMP; an odd width, so that rows carry padding.
inline std::vector<std::byte> bmp24(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    testsupport::BmpFile file;
    file.width = std::int32_t(width);
    file.height = std::int32_t(height);
    file.imageSize = stride * height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < stride; ++x)
            file.pixels.push_back(std::byte(x < width * 3 ? (31 * y + 7 * x + 1) & 0xFF : 0));
    return file.build();
}

// One 1 x 1 picture, 32 bits, with its AND mask: the smallest honest icon file.
inline std::vector<std::byte> icon1x1()
{
    testsupport::Bytes out;
    out.u16(0).u16(1).u16(1);                           // reserved, kind: icon, one image
    out.u8(1).u8(1).u8(0).u8(0);                        // 1 x 1, no palette
    out.u16(1).u16(32);                                 // planes, bits
    out.u32(40 + 4 + 4).u32(22);                        // the image's size and where it starts
    out.u32(40).u32(1).u32(2).u16(1).u16(32).zeros(24); // its header: colour and mask rows
    out.u32(0xFF102030);                                // the pixel
    out.u32(0);                                         // the mask row, padded
    return out.bytes();
}

// Every pixel's colour, row by row from the top; empty unless the picture is a bitmap.
inline std::vector<std::uint32_t> coloursOf(const picture::TPicture& picture)
{
    const auto* bitmap = dynamic_cast<const picture::TBitmap*>(picture.Graphic());
    if (!bitmap)
        return {};
    const auto width = static_cast<std::size_t>(bitmap->Width());
    std::vector<std::uint32_t> colours(width * static_cast<std::size_t>(bitmap->Height()));
    for (std::int32_t y = 0; y < bitmap->Height(); ++y)
        bitmap->ReadColours(y, 0, bitmap->Width(), colours.data() + static_cast<std::size_t>(y) * width);
    return colours;
}

// What one press does to the picture in `file`, done by the library alone.
inline std::vector<std::uint32_t> scrambledColours(const fs::path& file, std::uint32_t seed)
{
    picture::TPicture expected;
    expected.LoadFromPath(file);
    picture::TBitmap& bitmap = expected.AsBitmap();
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    return coloursOf(expected);
}

class Window : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::unsetEnvironment("ZANDREL_KEY_SEED");
        ASSERT_TRUE(m_scratch.made());
        platform::Application->setTitle(Title);
        platform::Application->Initialize();
        platform::setExitFunction([this](int status) {
            m_exits.push_back({status, user.messages().size()});
        });
        form = std::make_unique<app::TForm1>();
    }

    void TearDown() override
    {
        form.reset();
        platform::setExitFunction({});
        testsupport::unsetEnvironment("ZANDREL_KEY_SEED");
    }

    std::string path(const std::string& name) const { return picture::Utf8Path(m_folder / picture::PathFromUtf8(name)); }
    std::string picturePath(const std::string& name, std::uint32_t width = 5, std::uint32_t height = 3)
    {
        writeFile(path(name), bmp24(width, height));
        return path(name);
    }

    void open(const std::string& file)
    {
        user.answerFileName(file);
        form->OpenthepictureofBMP1->Click();
    }
    void save(const std::string& dialogName)
    {
        user.answerFileName(dialogName);
        form->End1->Click();
    }
    void press() { form->Button2->Click(); }
    // Files dragged from the desktop and dropped onto the window; false when the window
    // refused the drag.
    bool drop(const std::vector<std::string>& files, const std::string& text = {})
    {
        return probe::drop(*form, files, text);
    }
    const picture::TPicture& shown() const { return form->Image1->Picture(); }

    // The one message shown since the last call; fails unless exactly one was.
    platform::ShownMessage onlyMessage()
    {
        EXPECT_EQ(user.messages().size(), 1u);
        platform::ShownMessage message = user.messages().empty() ? platform::ShownMessage{} : user.messages().back();
        user.forgetShown();
        return message;
    }

    std::vector<std::string> filesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(picture::Utf8Path(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    struct Exit {
        int status;
        std::size_t messagesShownBefore;
    };

    platform::ScriptedUser user;
    std::unique_ptr<app::TForm1> form;
    testsupport::ScratchFolder m_scratch{"zandrel-window"};
    const fs::path m_folder = m_scratch.path();
    std::vector<Exit> m_exits;
};

} // namespace windowtest
