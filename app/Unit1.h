#pragma once

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

#include <string>

namespace app {

// The main window. The form creates and owns every component from its layout
// (Unit1Layout.cpp); all its behaviour sits in the five click handlers (Unit1.cpp).
class TForm1 : public platform::TForm {
public:
    TForm1();

    platform::TImage* Image1;
    platform::TOpenDialog* OpenDialog1;
    platform::TButton* Button2;
    platform::TMainMenu* MainMenu1;
    platform::TMenuItem* File1;
    platform::TMenuItem* OpenthepictureofBMP1;
    platform::TMenuItem* End1;
    platform::TBevel* Bevel1;
    platform::TBevel* Bevel3;
    platform::TBevel* Bevel4;
    platform::TLabel* Label1;
    platform::TLabel* Label2;
    platform::TMenuItem* End2;
    platform::TSaveDialog* SaveDialog1;
    platform::TMenuItem* Help1;
    platform::TMenuItem* Tutorial1;

    void End1Click(platform::TObject* Sender);
    void OpenthepictureofBMP1Click(platform::TObject* Sender);
    void Button2Click(platform::TObject* Sender);
    void End2Click(platform::TObject* Sender);
    void Tutorial1Click(platform::TObject* Sender);

    // The full path last chosen in the open dialog; empty until the first confirmed Open.
    std::string FilePath;
};

extern TForm1* Form1;

} // namespace app
