// The form and its controls as Qt shows them: ownership, stacking, alignment, the label's
// sizing, the image view's repaints, menus and focus.

#include "ApplicationEnvironment.h"

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/qt/Native.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace qt = platform::qt;
using platform::TObject;

// Runs five passes of the event loop, since one pass can post further events, such as a layout or
// paint following a show, that only a later pass handles.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Counts Paint events reaching the watched widget; returning false lets each event through, so the
// widget still paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Where the Tab key goes from `widget`: the next widget in the focus chain that takes it.
QWidget* nextTabStop(QWidget* widget)
{
    // Walks the circular focus chain and stops once back at the start; if no other visible,
    // enabled widget takes Tab, the widget itself is returned.
    for (QWidget* next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(widget->window()) && next->isEnabled())
            return next;
    return widget;
}

class Widgets : public testing::Test {
protected:
    void SetUp() override
    {
        // Height -12 is read back as pixel size 12 in
        // TheFormPaintsInTheButtonFaceColourWithItsFont.
        form.setFont({.Name = "ＭＳ Ｐゴシック", .Height = -12});
        form.setClientSize(300, 200);
    }

    platform::TForm form;
};

TEST_F(Widgets, ComponentsStayInCreationOrderAndLeaveTheirOwnerWhenDestroyedEarly)
{
    auto* first = new platform::TBevel(&form);
    auto* second = new platform::TOpenDialog(&form);
    auto* third = new platform::TButton(&form);
    EXPECT_EQ(form.Components(), (std::vector<platform::TComponent*>{first, second, third}));
    // Deleting a component early removes it from its owner's list; the others keep their order and
    // owner.
    delete second;
    EXPECT_EQ(form.Components(), (std::vector<platform::TComponent*>{first, third}));
    EXPECT_EQ(first->Owner(), &form);
}

TEST_F(Widgets, LaterControlsLieAboveEarlierOnes)
{
    auto* bevel = new platform::TBevel(&form);
    auto* image = new platform::TImage(&form);
    auto* label = new platform::TLabel(&form);
    auto* button = new platform::TButton(&form);
    // Qt draws later siblings above earlier ones, so the client area's widget children in creation
    // order are the stacking order checked here.
    std::vector<QObject*> expected{qt::widget(*bevel), qt::widget(*image), qt::widget(*label),
                                   qt::widget(*button)};
    std::vector<QObject*> stacked;
    for (QObject* child : qt::clientArea(form)->children())
        if (child->isWidgetType())
            stacked.push_back(child);
    EXPECT_EQ(stacked, expected);
}

TEST_F(Widgets, TheClientAreaHasTheGivenSizeRightBelowTheMenuBar)
{
    auto* menu = new platform::TMainMenu(&form);
    auto* item = new platform::TMenuItem(&form);
    item->setCaption("ファイル");
    menu->Add(item);
    form.setMenu(menu);
    form.setClientSize(715, 571);
    form.setPosition(225, 137);
    form.Show();
    settle();
    EXPECT_EQ(form.ClientWidth(), 715);
    EXPECT_EQ(form.ClientHeight(), 571);
    // QRect::bottom() is top + height - 1, so + 1 is the first row below the menu bar.
    EXPECT_EQ(qt::clientArea(form)->geometry().top(), qt::menuBar(*menu)->geometry().bottom() + 1);
    EXPECT_EQ(form.Left(), 225);
    EXPECT_EQ(form.Top(), 137);
}

TEST_F(Widgets, AClientAlignedControlFollowsTheClientAreaWhileOthersKeepTheirPlace)
{
    auto* bevel = new platform::TBevel(&form);
    bevel->setBounds(0, 0, 300, 200);
    bevel->setAlign(platform::TAlign::Client);
    auto* image = new platform::TImage(&form);
    image->setBounds(8, 80, 100, 50);
    form.Show();
    settle();
    // With no menu the client area fills the window, so the client-aligned bevel follows it to 420
    // by 333.
    qt::window(form)->resize(420, 333);
    settle();
    EXPECT_EQ(qt::widget(*bevel)->geometry(), qt::clientArea(form)->rect());
    EXPECT_EQ(bevel->Width(), 420);
    EXPECT_EQ(bevel->Height(), 333);
    // The unaligned image keeps the bounds it was given.
    EXPECT_EQ(qt::widget(*image)->geometry(), QRect(8, 80, 100, 50));
}

TEST_F(Widgets, TheFormPaintsInTheButtonFaceColourWithItsFont)
{
    form.setColor(platform::TColor::BtnFace);
    const QPalette palette = qt::clientArea(form)->palette();
    // BtnFace comes out as the application palette's Button colour in the Window role.
    EXPECT_EQ(palette.color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(palette.color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
    EXPECT_TRUE(qt::clientArea(form)->autoFillBackground());
    EXPECT_EQ(qt::clientArea(form)->font().family().toStdString(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(qt::clientArea(form)->font().pixelSize(), 12);
}

TEST_F(Widgets, TheLayoutsJapaneseFontNameResolvesToAnInstalledJapaneseGothic)
{
    // Skipped rather than failed where that font is missing.
    if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
        GTEST_SKIP() << "IPAPGothic is not installed (Debian package fonts-ipafont-gothic)";
    EXPECT_EQ(QFontInfo(qt::clientArea(form)->font()).family().toStdString(), "IPAPGothic");
}

struct LabelCase {
    const char* name;
    std::string caption;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class LabelSizing : public Widgets, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelSizing, ANewCaptionSizesTheLabelToOneLineOfItsTextAsTallAsTheFontsCell)
{
    auto* label = new platform::TLabel(&form);
    // Bounds of 4 by 12 are deliberately too small; the caption change resizes the label, keeping
    // its left and top.
    label->setBounds(120, 16, 4, 12);
    label->setCaption(GetParam().caption);
    const QString text = QString::fromStdString(GetParam().caption);
    // An empty caption is measured as one space, so the expected width is that of a space rather
    // than 0.
    const int expectedWidth = QFontMetrics(qt::widget(*label)->font()).horizontalAdvance(text.isEmpty() ? " " : text);
    const QFontMetrics metrics(qt::widget(*label)->font());
    EXPECT_EQ(label->Width(), expectedWidth);
    EXPECT_GE(label->Height(), metrics.height());
    // boundingRect's bottom is measured from the baseline, so ascent plus that bottom plus 1 is
    // the number of rows down to the lowest inked one; the label must be at least that tall.
    EXPECT_GE(label->Height(), metrics.ascent() + metrics.boundingRect(text.isEmpty() ? " " : text).bottom() + 1);
    EXPECT_EQ(label->Left(), 120);
    EXPECT_EQ(label->Top(), 16);
    EXPECT_EQ(label->Caption(), GetParam().caption);
    EXPECT_FALSE(static_cast<QLabel*>(qt::widget(*label))->wordWrap());
}

INSTANTIATE_TEST_SUITE_P(
    Captions, LabelSizing,
    testing::Values(LabelCase{"Empty", ""}, LabelCase{"Japanese", "ファイルのパス"},
                    LabelCase{"LongerThanTheForm", "/home/someone/pictures/" + std::string(40, 'x') + "/cat.bmp"},
                    LabelCase{"LooksLikeMarkup", "<b>not bold</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pixel the text draws, descenders too: the label against the same text drawn with
// room to spare below.
TEST_F(Widgets, ALabelShowsEveryPixelOfItsText)
{
    auto* label = new platform::TLabel(&form);
    label->setBounds(120, 16, 4, 12);
    label->setCaption("/home/jpg/quietly.jpg");
    form.Show();
    settle();
    // Grabs the label as shown, then draws the same text on a transparent image 20 rows taller,
    // with the baseline at the font's ascent.
    const QImage shown = qt::widget(*label)->grab().toImage();
    QImage spare(shown.width(), shown.height() + 20, QImage::Format_ARGB32_Premultiplied);
    spare.fill(Qt::transparent);
    {
        QPainter painter(&spare);
        painter.setFont(qt::widget(*label)->font());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(0, QFontMetrics(qt::widget(*label)->font()).ascent()), "/home/jpg/quietly.jpg");
    }
    // Any ink in the extra rows means the text reaches below the label's height, so part of it
    // would be clipped.
    int belowTheLabel = 0;
    for (int y = shown.height(); y < spare.height(); ++y)
        for (int x = 0; x < spare.width(); ++x)
            belowTheLabel += qAlpha(spare.pixel(x, y)) != 0 ? 1 : 0;
    EXPECT_EQ(belowTheLabel, 0);
    // More than 8 rows with ink inside the label's height show the text really drew there.
    int inkRows = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qAlpha(spare.pixel(x, y)) != 0) {
                ++inkRows;
                break;
            }
    EXPECT_GT(inkRows, 8);
}

TEST_F(Widgets, ALabelKeepsItsDesignedSizeUntilItsCaptionChanges)
{
    auto* label = new platform::TLabel(&form);
    label->setCaption("ファイルのパス");
    // Bounds set after the caption win over the caption's sizing; only the next caption change
    // resizes again.
    label->setBounds(24, 16, 76, 12);
    EXPECT_EQ(qt::widget(*label)->geometry(), QRect(24, 16, 76, 12));
    label->setCaption("ファイル");
    EXPECT_NE(label->Width(), 76);
}

TEST_F(Widgets, APictureChangeSchedulesARepaintAndRepaintPaintsAtOnce)
{
    auto* image = new platform::TImage(&form);
    image->setBounds(0, 0, 50, 50);
    form.Show();
    settle();
    // Installed after settle, so the paints from showing the form are not counted.
    PaintCounter counter(qt::widget(*image));

    image->Picture().AsBitmap(); // an empty picture becomes an empty bitmap: a change
    // A picture change only schedules a paint; it happens when the event loop runs.
    EXPECT_EQ(counter.paints, 0) << "painted before the event loop ran";
    settle();
    EXPECT_GE(counter.paints, 1) << "the change scheduled no repaint";

    const int before = counter.paints;
    image->Picture().AsBitmap(); // already a bitmap: no change, nothing scheduled
    settle();
    EXPECT_EQ(counter.paints, before);

    // Repaint paints synchronously, before any event loop pass.
    image->Repaint();
    EXPECT_EQ(counter.paints, before + 1) << "Repaint did not paint at once";
}

TEST_F(Widgets, MenuItemsRunTheirHandlerWithThemselvesAsSenderUnlessTheyOpenASubmenu)
{
    auto* menu = new platform::TMainMenu(&form);
    auto* file = new platform::TMenuItem(&form);
    auto* open = new platform::TMenuItem(&form);
    auto* quit = new platform::TMenuItem(&form);
    file->setCaption("ファイル");
    open->setCaption(".bmp画像を開く");
    quit->setCaption("終わっちゃうか！");
    menu->Add(file);
    file->Add(open);
    file->Add(quit);
    form.setMenu(menu);

    std::vector<TObject*> senders;
    for (auto* item : {file, open, quit})
        item->setOnClick([&senders](TObject* sender) { senders.push_back(sender); });
    // file has a submenu, so its Click runs no handler; the senders come out in click order, quit
    // then open.
    file->Click();
    quit->Click();
    open->Click();
    EXPECT_EQ(senders, (std::vector<TObject*>{quit, open}));

    ASSERT_EQ(qt::menuBar(*menu)->actions().size(), 1);
    EXPECT_EQ(qt::menuBar(*menu)->actions().front(), qt::action(*file));
    ASSERT_NE(qt::submenu(*file), nullptr);
    EXPECT_EQ(qt::submenu(*file)->actions(), (QList<QAction*>{qt::action(*open), qt::action(*quit)}));
    EXPECT_EQ(open->Parent(), file);
    for (auto* item : {file, open, quit}) {
        // No item gets a shortcut, and each action shows its caption unchanged.
        EXPECT_TRUE(qt::action(*item)->shortcut().isEmpty()) << item->Caption();
        EXPECT_EQ(qt::action(*item)->text().toStdString(), item->Caption());
    }
    EXPECT_EQ(quit->Caption(), "終わっちゃうか！");
}

TEST_F(Widgets, AButtonClickRunsItsHandlerWithTheButtonAsSender)
{
    auto* button = new platform::TButton(&form);
    button->setCaption("暗号化＆復号化");
    TObject* sender = nullptr;
    button->setOnClick([&sender](TObject* s) { sender = s; });
    button->Click();
    EXPECT_EQ(sender, button);
    EXPECT_EQ(button->Caption(), "暗号化＆復号化");
}

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool clicks;
};

class ButtonKeys : public Widgets, public testing::WithParamInterface<KeyCase> {};

TEST_P(ButtonKeys, TheFocusedButtonClicksOnEnterAndSpace)
{
    auto* button = new platform::TButton(&form);
    int clicks = 0;
    button->setOnClick([&clicks](TObject*) { ++clicks; });
    form.Show();
    qt::window(form)->activateWindow();
    qt::widget(*button)->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), qt::widget(*button));
    const KeyCase& key = GetParam();
    // Space carries a space as text; every other key here carries a carriage return.
    const QString text = key.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, text);
    // sendEvent delivers both events at once to the button itself, not through focus routing.
    QApplication::sendEvent(qt::widget(*button), &press);
    QApplication::sendEvent(qt::widget(*button), &release);
    settle();
    // Ctrl+Enter and a letter key must not click.
    EXPECT_EQ(clicks, key.clicks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ButtonKeys,
    testing::Values(KeyCase{"Enter", Qt::Key_Return, Qt::NoModifier, true},
                    KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true},
                    KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, true},
                    KeyCase{"CtrlEnter", Qt::Key_Return, Qt::ControlModifier, false},
                    KeyCase{"Letter", Qt::Key_A, Qt::NoModifier, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Widgets, TheButtonFirstInTabOrderHasTheFocusWhenTheFormShows)
{
    // Created in the reverse of their tab order, so the focus follows TabOrder, not creation
    // order.
    auto* second = new platform::TButton(&form);
    second->setTabOrder(1);
    auto* first = new platform::TButton(&form);
    first->setTabOrder(0);
    form.Show();
    qt::window(form)->activateWindow();
    settle();
    EXPECT_EQ(qt::window(form)->focusWidget(), qt::widget(*first));
    EXPECT_EQ(nextTabStop(qt::widget(*first)), qt::widget(*second));
    EXPECT_TRUE(qt::widget(*first)->focusPolicy() & Qt::TabFocus);
}

TEST_F(Widgets, TheDesktopKnowsTheProgramByTheIdOfItsDesktopFile)
{
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "org.zandrel.Zandrel");
}

TEST(ApplicationLifetime, AProcessThatEndsWithoutRunningTheLoopStillEndsCleanly)
{
    // The way out when start-up fails after the toolkit started: main returns, exit
    // handlers and static destructors run with the forms and Qt still alive.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child creates a form with a button, shows it, and exits while both are alive; status 0
    // is required and any output is accepted.
    EXPECT_EXIT(
        {
            platform::TForm* form = nullptr;
            platform::Application->CreateForm(form);
            new platform::TButton(form);
            form->Show();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
