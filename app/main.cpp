// zandrel: the window that scrambles and restores BMP pictures.

#include "Unit1.h"

#include "platform/Application.h"

using platform::Application;

int main()
{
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
