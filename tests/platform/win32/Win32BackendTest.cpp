// The Win32 backend where the interface leaves it to the system: pictures drawn by GDI
// itself (icons through the icon API, metafiles through their players), the keyboard on the
// button as the message loop hands it on, real message boxes and menu captions.

#include "platform/WindowProbe.h"

#include "picture/PathText.h"
#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/win32/Native.h"
#include "support/Files.h"
#include "support/PictureBytes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace probe = testsupport::window;
namespace win32 = platform::win32;

constexpr std::uint32_t Red = 0xFF0000, Blue = 0x0000FF, Green = 0x00FF00;

// A form with one picture view at (8, 80), as the main window has.
class Drawing : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
        form.setClientSize(715, 571);
        view = new platform::TImage(&form);
        view->setBounds(8, 80, 697, 473);
    }

    void show(const std::string& name, const std::vector<std::byte>& bytes)
    {
        const std::filesystem::path file = m_scratch / name;
        testsupport::writeFile(file, bytes);
        view->Picture().LoadFromPath(file);
        form.Show();
        probe::processEvents();
        grab = probe::grabClient(form);
        background = probe::backgroundColour(form);
    }
    // In the view's coordinates.
    std::uint32_t at(int x, int y) const { return grab.at(8 + x, 80 + y); }

    testsupport::ScratchFolder m_scratch{"zandrel-gdi"};
    platform::TForm form;
    platform::TImage* view = nullptr;
    probe::Grab grab;
    std::uint32_t background = 0;
};

// An enhanced metafile as GDI records one: left half red, right half blue, over a frame of
// `width` x `height` pixels of the screen.
std::vector<std::byte> recordedEmf(int width, int height)
{
    const win32::WindowDc screen(nullptr);
    const int mmX = GetDeviceCaps(screen.get(), HORZSIZE), mmY = GetDeviceCaps(screen.get(), VERTSIZE);
    const int pxX = GetDeviceCaps(screen.get(), HORZRES), pxY = GetDeviceCaps(screen.get(), VERTRES);
    const RECT frame{0, 0, width * mmX * 100 / pxX, height * mmY * 100 / pxY};
    HDC dc = CreateEnhMetaFileW(screen.get(), nullptr, &frame, nullptr);
    const RECT left{0, 0, width / 2, height}, right{width / 2, 0, width, height};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    const win32::OwnedEnhMetafile recorded(CloseEnhMetaFile(dc));
    std::vector<std::byte> bytes(GetEnhMetaFileBits(recorded.get(), 0, nullptr));
    GetEnhMetaFileBits(recorded.get(), UINT(bytes.size()), reinterpret_cast<BYTE*>(bytes.data()));
    return bytes;
}

TEST_F(Drawing, AnEnhancedMetafileIsPlayedIntoItsOwnSize)
{
    const std::vector<std::byte> emf = recordedEmf(100, 50);
    show("two.emf", emf);
    ASSERT_NEAR(view->Picture().Width(), 100, 1);
    ASSERT_NEAR(view->Picture().Height(), 50, 1);
    EXPECT_EQ(at(10, 25), Red);
    EXPECT_EQ(at(90, 25), Blue);
    EXPECT_EQ(at(110, 25), background);
    EXPECT_EQ(at(50, 60), background);
}

TEST_F(Drawing, AMetafileLargerThanTheViewIsClippedToIt)
{
    show("large.emf", recordedEmf(1000, 700));
    EXPECT_EQ(at(600, 300), Blue);
    EXPECT_EQ(at(696, 472), Blue);
    // Right of and below the view, on the form: nothing of the picture.
    EXPECT_EQ(grab.at(8 + 697 + 2, 200), background);
    EXPECT_EQ(grab.at(300, 80 + 473 + 2), background);
}

// A placeable Windows metafile whose box is 0..300 x 0..150 at 1440 units per inch, so
// 20 x 10 pixels at 96 dpi, with no window records of its own; it fills its left half
// green and its right half red.
TEST_F(Drawing, APlaceableMetafileIsScaledFromItsBoxIntoItsOwnSize)
{
    using picturetest::WmfBuilder;
    WmfBuilder wmf(0, 0, 300, 150, 1440);
    // META_CREATEBRUSHINDIRECT (style, colour, hatch), META_SELECTOBJECT, a null pen, then
    // META_RECTANGLE (bottom, right, top, left) for each half.
    wmf.objects(2)
        .record(0x02FC, {0, 0x00FF00, 0x0000, 0}) // BS_SOLID, green (0x00BBGGRR)
        .record(0x012D, {0})
        .record(0x02FA, {5, 0, 0, 0, 0}) // PS_NULL
        .record(0x012D, {1})
        .record(0x041B, {150, 150, 0, 0})
        .record(0x01F0, {0}) // META_DELETEOBJECT the green brush
        .record(0x02FC, {0, 0x00FF, 0x0000, 0}) // red
        .record(0x012D, {0})
        .record(0x041B, {150, 300, 0, 150});
    show("halves.wmf", wmf.bytes());
    ASSERT_EQ(view->Picture().Width(), 20);
    ASSERT_EQ(view->Picture().Height(), 10);
    EXPECT_EQ(at(3, 5), Green);
    EXPECT_EQ(at(16, 5), Red);
    EXPECT_EQ(at(25, 5), background);
    EXPECT_EQ(at(5, 14), background);
}

// Of a 16 x 16 blue image and a 32 x 32 red one, the red one shows, at its size; where its
// mask lets the screen through over black, the form shows.
TEST_F(Drawing, AnIconShowsItsImageClosestToThirtyTwoPixelsWithItsMask)
{
    std::vector<std::uint32_t> small(16 * 16, Blue), large(32 * 32, Red);
    std::vector<int> smallMask(16 * 16, 0), largeMask(32 * 32, 0);
    for (int x = 0; x < 32; ++x) {
        largeMask[std::size_t(x)] = 1; // the top row is transparent
        large[std::size_t(x)] = 0;
    }
    const std::vector<std::byte> icon = picturetest::IconFile(
        {{picturetest::DibIconImage(16, 16, 24, small, {}, smallMask), 16, 16, 24},
         {picturetest::DibIconImage(32, 32, 24, large, {}, largeMask), 32, 32, 24}});
    show("two.ico", icon);
    ASSERT_EQ(view->Picture().Width(), 32);
    EXPECT_EQ(at(0, 1), Red);
    EXPECT_EQ(at(31, 31), Red);
    EXPECT_EQ(at(10, 0), background);
    EXPECT_EQ(at(32, 10), background);
}

// --- the keyboard, message boxes, menus ---

// What the message loop does with a key for the form: the dialog manager first.
void pressKey(const platform::TForm& form, HWND focus, WPARAM key)
{
    for (UINT message : {UINT(WM_KEYDOWN), UINT(WM_CHAR), UINT(WM_KEYUP)}) {
        MSG msg{focus, message, message == WM_CHAR ? (key == VK_RETURN ? WPARAM(L'\r') : key) : key, 0, 0, {}};
        if (!IsDialogMessageW(win32::window(form), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    probe::processEvents();
}

TEST(Win32Button, TheFocusedButtonClicksOnceOnEnterAndOnSpace)
{
    platform::TForm form;
    auto* button = new platform::TButton(&form);
    button->setBounds(10, 10, 100, 25);
    int clicks = 0;
    button->setOnClick([&](platform::TObject*) { ++clicks; });
    form.Show();
    ASSERT_EQ(GetFocus(), win32::window(*button));
    pressKey(form, win32::window(*button), VK_RETURN);
    EXPECT_EQ(clicks, 1);
    pressKey(form, win32::window(*button), VK_SPACE);
    EXPECT_EQ(clicks, 2);
}

TEST(Win32Menu, CaptionsShowAsGivenWithoutAccessKeys)
{
    platform::TForm form;
    auto* menu = new platform::TMainMenu(&form);
    auto* item = new platform::TMenuItem(&form);
    item->setCaption("保存&終了");
    menu->Add(item);
    form.setMenu(menu);
    EXPECT_EQ(item->Caption(), "保存&終了");
    EXPECT_FALSE(probe::hasShortcut(*item));
    wchar_t shown[64] = {};
    GetMenuStringW(win32::menuBar(*menu), win32::commandId(*item), shown, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(shown), L"保存&&終了");
}

// The box as the user sees it, read from inside its own modal loop and then closed.
struct SeenBox {
    std::wstring title, text;
    bool centred = false;
    bool hasIcon = false;
};

SeenBox g_seen;

// The icon is a static control of its own that shows one.
BOOL CALLBACK noteIcon(HWND child, LPARAM)
{
    wchar_t kind[32] = {};
    GetClassNameW(child, kind, 32);
    if (_wcsicmp(kind, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0))
        g_seen.hasIcon = true;
    return TRUE;
}

void CALLBACK readAndCloseBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = FindWindowW(L"#32770", nullptr);
    if (!box || !IsWindowVisible(box))
        return; // not yet
    KillTimer(nullptr, timer);
    wchar_t text[256] = {};
    GetWindowTextW(box, text, 256);
    g_seen.title = text;
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    g_seen.text = text;
    RECT frame{};
    GetWindowRect(box, &frame);
    const int screenX = GetSystemMetrics(SM_CXSCREEN), screenY = GetSystemMetrics(SM_CYSCREEN);
    g_seen.centred = std::abs((frame.left + frame.right) / 2 - screenX / 2) <= 1 &&
                     std::abs((frame.top + frame.bottom) / 2 - screenY / 2) <= 1;
    EnumChildWindows(box, noteIcon, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

struct BoxCase {
    const char* name;
    bool error;
};

class Win32MessageBox : public testing::TestWithParam<BoxCase> {};

TEST_P(Win32MessageBox, ShowsTheTextUnderTheTitleCentredOnTheScreen)
{
    platform::Application->setTitle("Zandrel1.0.0");
    g_seen = {};
    SetTimer(nullptr, 0, 50, readAndCloseBox);
    if (GetParam().error)
        platform::Application->ShowException("メタファイルが不正です");
    else
        platform::ShowMessage("readme.txtを読んでね！");
    EXPECT_EQ(g_seen.title, L"Zandrel1.0.0");
    EXPECT_EQ(g_seen.text, GetParam().error ? L"メタファイルが不正です." : L"readme.txtを読んでね！");
    EXPECT_TRUE(g_seen.centred);
    EXPECT_EQ(g_seen.hasIcon, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Win32MessageBox, testing::Values(BoxCase{"Custom", false}, BoxCase{"Error", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// --- screen density ---

// The design's pixels at a dpi, each edge rounded to the nearest device pixel (halves
// away from zero), worked out by hand.
struct DensityCase {
    UINT dpi;
    int clientWidth, clientHeight;          // 715 x 571
    RECT button;                            // (272, 40) 137 x 25
    int fontHeight;                         // -12
    int pictureColumnEnds[3];               // a 3 x 1 picture's pixels end here, from the view's left
};

class Density : public testing::TestWithParam<DensityCase> {};

// What the system sends when the window moves onto a screen of another density: the new
// dpi and a rectangle for the window around the client area at that density.
void moveToDensity(platform::TForm& form, UINT dpi, int clientWidth, int clientHeight)
{
    const HWND window = win32::window(form);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const RECT suggested{outer.left, outer.top, outer.right + clientWidth - client.right,
                         outer.bottom + clientHeight - client.bottom};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    probe::processEvents();
}

TEST_P(Density, TheLayoutFontAndPicturesScaleAndComeBackAtNinetySix)
{
    const DensityCase& c = GetParam();
    testsupport::ScratchFolder scratch{"zandrel-density"};
    ASSERT_TRUE(scratch.made());
    platform::TForm form;
    form.setFont({.Name = "Tahoma", .Height = -12, .Color = platform::TColor::WindowText});
    form.setClientSize(715, 571);
    auto* button = new platform::TButton(&form);
    button->setBounds(272, 40, 137, 25);
    auto* view = new platform::TImage(&form);
    view->setBounds(8, 80, 697, 473);
    testsupport::writeFile(scratch / "row.bmp", picturetest::Bmp24(3, 1, {Red, Blue, Green}));
    view->Picture().LoadFromPath(scratch / "row.bmp");
    form.Show();
    probe::processEvents();

    const auto buttonRect = [&] {
        RECT at{};
        GetWindowRect(win32::window(*button), &at);
        MapWindowPoints(nullptr, win32::window(form), reinterpret_cast<POINT*>(&at), 2);
        return at;
    };
    const auto fontHeight = [&] {
        LOGFONTW description{};
        GetObjectW(win32::font(form), sizeof description, &description);
        return description.lfHeight;
    };
    const RECT designed = buttonRect();
    ASSERT_EQ(designed.left, 272);
    ASSERT_EQ(designed.bottom, 65);

    moveToDensity(form, c.dpi, c.clientWidth, c.clientHeight);
    RECT client{};
    GetClientRect(win32::window(form), &client);
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    // The interface keeps speaking the design's pixels.
    EXPECT_EQ(form.ClientWidth(), 715);
    EXPECT_EQ(form.ClientHeight(), 571);
    EXPECT_EQ(button->Left(), 272);
    const RECT scaledButton = buttonRect();
    EXPECT_EQ(scaledButton.left, c.button.left);
    EXPECT_EQ(scaledButton.top, c.button.top);
    EXPECT_EQ(scaledButton.right, c.button.right);
    EXPECT_EQ(scaledButton.bottom, c.button.bottom);
    EXPECT_EQ(fontHeight(), c.fontHeight);

    const probe::Grab grab = probe::grabClient(form);
    const std::uint32_t background = probe::backgroundColour(form);
    const int left = MulDiv(8, int(c.dpi), 96), top = MulDiv(80, int(c.dpi), 96);
    const std::uint32_t colours[3] = {Red, Blue, Green};
    int x = 0;
    for (int pixel = 0; pixel < 3; ++pixel)
        for (; x < c.pictureColumnEnds[pixel]; ++x)
            EXPECT_EQ(grab.at(left + x, top), colours[pixel]) << "device column " << x;
    EXPECT_EQ(grab.at(left + x, top), background);
    const int rowEnd = c.pictureColumnEnds[0]; // one picture pixel is as high as the first is wide
    EXPECT_EQ(grab.at(left, top + rowEnd - 1), Red);
    EXPECT_EQ(grab.at(left, top + rowEnd), background);

    moveToDensity(form, 96, 715, 571);
    const RECT back = buttonRect();
    EXPECT_EQ(back.left, designed.left);
    EXPECT_EQ(back.top, designed.top);
    EXPECT_EQ(back.right, designed.right);
    EXPECT_EQ(back.bottom, designed.bottom);
    EXPECT_EQ(fontHeight(), -12);
    EXPECT_EQ(probe::grabClient(form).at(8 + 1, 80), Blue);
}

INSTANTIATE_TEST_SUITE_P(Dpi, Density,
                         testing::Values(DensityCase{120, 894, 714, {340, 50, 511, 81}, -15, {1, 3, 4}},
                                         DensityCase{144, 1073, 857, {408, 60, 614, 98}, -18, {2, 3, 5}},
                                         DensityCase{192, 1430, 1142, {544, 80, 818, 130}, -24, {2, 4, 6}}),
                         [](const testing::TestParamInfo<DensityCase>& info) {
                             return std::to_string(info.param.dpi);
                         });
