#include "Unit1.h"

#include "platform/Halt.h"

#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/KeySetting.h"
#include "scrambler/ScramblePicture.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace app {

TForm1* Form1 = nullptr;

namespace {

// Texts are UTF-8 inside the program, whatever the file system's own encoding.
std::filesystem::path asPath(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A picture that would save as no file at all or as an empty one: nothing worth a
// confirmation, and nothing that may replace a file.
bool nothingToSave(const picture::TPicture& picture)
{
    const auto* bitmap = dynamic_cast<const picture::TBitmap*>(picture.Graphic());
    return picture.Empty() || (bitmap && bitmap->Empty());
}

} // namespace

// File → ".bmp画像を開く"
void TForm1::OpenthepictureofBMP1Click(platform::TObject*)
{
    if (!OpenDialog1->Execute())
        return;
    FilePath = OpenDialog1->FileName();
    Label2->setCaption(FilePath);
    Image1->Picture().LoadFromPath(asPath(FilePath));
}

// File → "保存するか！"
void TForm1::End1Click(platform::TObject*)
{
    if (!SaveDialog1->Execute())
        return;
    if (nothingToSave(Image1->Picture())) {
        platform::ShowMessage("保存する画像がありません。");
        return;
    }
    Image1->Picture().SaveToPath(asPath(SaveDialog1->FileName() + ".bmp"));
    platform::ShowMessage(SaveDialog1->FileName() + ".bmpで保存されました。");
}

// The button "暗号化＆復号化": the same press scrambles and restores.
void TForm1::Button2Click(platform::TObject*)
{
    if (FilePath.empty()) {
        platform::ShowMessage("ビットマップファイルを選択してください。");
        return;
    }
    // Before anything changes: a malformed ZANDREL_KEY_SEED must stop the press.
    const std::uint32_t seed = scrambler::KeySeedFromEnvironment();
    picture::TBitmap& bitmap = Image1->Picture().AsBitmap();
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    // Writing through the pixel rows tells the view nothing.
    Image1->Repaint();
}

// File → "終わっちゃうか！"
void TForm1::End2Click(platform::TObject*)
{
    platform::ShowMessage("たいしたソフトじゃなくてスンマソン(*o*)");
    platform::Halt(1);
}

// Help → "使い方"
void TForm1::Tutorial1Click(platform::TObject*)
{
    platform::ShowMessage("readme.txtを読んでね！");
}

} // namespace app
