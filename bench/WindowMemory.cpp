// zandrel-window-memory FILE: opens FILE in the window (Qt's offscreen platform, TForm1's
// handlers, the scripted user answering the dialog), presses 暗号化＆復号化 once, lets the
// view repaint, and prints the process's peak resident memory in bytes (VmHWM). Run by
// zandrel-bench's BM_Window/PeakMemory8192, so that the figure is the window's alone.
#include "app/Unit1.h"

#include "platform/Application.h"
#include "platform/ScriptedUser.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Peak resident set of this process, in bytes, or 0 when the system does not say.
double peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zandrel-window-memory FILE\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("ZANDREL_KEY_SEED");
    platform::Application->setTitle("Zandrel1.0.0");
    platform::Application->Initialize();
    {
        platform::ScriptedUser user;
        auto form = std::make_unique<app::TForm1>();
        form->Show();
        QApplication::processEvents();
        user.answerFileName(argv[1]);
        form->OpenthepictureofBMP1->Click();
        QApplication::processEvents();
        form->Button2->Click();
        QApplication::processEvents();
        if (!user.messages().empty() || form->Image1->Picture().Empty()) {
            std::fprintf(stderr, "zandrel-window-memory: the picture did not open\n");
            return 1;
        }
        std::printf("%.0f\n", peakResidentBytes());
    }
    platform::Application->Shutdown();
    return 0;
}
