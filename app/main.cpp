// zandrel: the window that scrambles and restores BMP pictures.

#include "Unit1.h"

#include "platform/Application.h"

#include <iostream>
#include <string_view>

using platform::Application;

namespace {

constexpr std::string_view HelpText =
    "usage: zandrel [--help | --version]\n"
    "\n"
    "Opens the Zandrel window: open a BMP picture, press 暗号化＆復号化 to turn it into\n"
    "coloured noise or back, and save it. The window needs a desktop; zandrel-cli does the\n"
    "same job without one.\n"
    "\n"
    "options:\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n"
    "\n"
    "environment:\n"
    "  ZANDREL_KEY_SEED   the keystream's seed, decimal or 0x-hex\n";

constexpr std::string_view VersionText =
    "zandrel " ZANDREL_VERSION "\n"
    "Copyright (c) The Zandrel developers\n"
    "Licence MIT: free to use, copy, change and share; there is no warranty.\n";

} // namespace

int main(int argc, char** argv)
{
    // The window takes no command line; only these two, which need no desktop, are
    // answered, and anything else is passed over.
    if (argc > 1) {
        const std::string_view first = argv[1];
        if (first == "--help" || first == "-h") {
            std::cout << HelpText;
            return 0;
        }
        if (first == "--version") {
            std::cout << VersionText;
            return 0;
        }
    }
    try {
        Application->Initialize();
        Application->setTitle("Zandrel1.0.0");
        Application->CreateForm(app::Form1);
        Application->Run();
    } catch (...) {
        Application->HandleException();
    }
    return 0;
}
