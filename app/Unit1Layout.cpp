// The main window as designed: every component created in its order, with its place,
// size, texts and wiring. Later controls lie above earlier ones.

#include "Unit1.h"

namespace app {

TForm1::TForm1()
{
    setCaption("Zandrel1.0.0");
    setPosition(225, 137);
    setColor(platform::TColor::BtnFace);
    setFont({.Name = "ＭＳ Ｐゴシック", .Height = -12, .Color = platform::TColor::WindowText});

    Bevel3 = new platform::TBevel(this); // frames Label1
    Bevel3->setBounds(8, 8, 105, 25);

    Bevel4 = new platform::TBevel(this); // frames Label2
    Bevel4->setBounds(112, 8, 585, 25);

    Bevel1 = new platform::TBevel(this);
    Bevel1->setBounds(0, 0, 715, 571);
    Bevel1->setAlign(platform::TAlign::Client);

    Image1 = new platform::TImage(this);
    Image1->setBounds(8, 80, 697, 473);

    // The caption first: the designed size then holds.
    Label1 = new platform::TLabel(this);
    Label1->setCaption("ファイルのパス");
    Label1->setBounds(24, 16, 76, 12);

    Label2 = new platform::TLabel(this);
    Label2->setCaption("");
    Label2->setBounds(120, 16, 4, 12);

    Button2 = new platform::TButton(this);
    Button2->setBounds(272, 40, 137, 25);
    Button2->setCaption("暗号化＆復号化");
    Button2->setTabOrder(0);
    Button2->setOnClick([this](platform::TObject* sender) { Button2Click(sender); });

    OpenDialog1 = new platform::TOpenDialog(this);
    OpenDialog1->setFilter("ビットマップ（.bmp）|*.bmp");

    MainMenu1 = new platform::TMainMenu(this);

    File1 = new platform::TMenuItem(this);
    File1->setCaption("ファイル");
    MainMenu1->Add(File1);

    OpenthepictureofBMP1 = new platform::TMenuItem(this);
    OpenthepictureofBMP1->setCaption(".bmp画像を開く");
    OpenthepictureofBMP1->setOnClick([this](platform::TObject* sender) { OpenthepictureofBMP1Click(sender); });
    File1->Add(OpenthepictureofBMP1);

    End1 = new platform::TMenuItem(this);
    End1->setCaption("保存するか！");
    End1->setOnClick([this](platform::TObject* sender) { End1Click(sender); });
    File1->Add(End1);

    End2 = new platform::TMenuItem(this);
    End2->setCaption("終わっちゃうか！");
    End2->setOnClick([this](platform::TObject* sender) { End2Click(sender); });
    File1->Add(End2);

    Help1 = new platform::TMenuItem(this);
    Help1->setCaption("ヘルプ");
    MainMenu1->Add(Help1);

    Tutorial1 = new platform::TMenuItem(this);
    Tutorial1->setCaption("使い方");
    Tutorial1->setOnClick([this](platform::TObject* sender) { Tutorial1Click(sender); });
    Help1->Add(Tutorial1);

    SaveDialog1 = new platform::TSaveDialog(this);
    SaveDialog1->setFilter(".bmp|.bmp");

    // A file dropped onto the window opens as if it had been picked in the open dialog.
    setOnDropFile([this](platform::TObject* sender, const std::string& fileName) {
        OpenDialog1->confirmNextWith(fileName);
        OpenthepictureofBMP1Click(sender);
    });

    setMenu(MainMenu1);
    setClientSize(715, 571);

    FilePath = "";
}

} // namespace app
