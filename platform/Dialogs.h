#pragma once

#include "Forms.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The standard open-file dialog with the desktop's default options: no read-only check
// box, resizable, the first filter entry selected, no default extension, no initial
// folder, no title of its own. A typed name need not exist.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TForm* owner);

    // Pairs of description and pattern, all separated by "|"; several patterns of one
    // entry are separated by ";". "ビットマップ（.bmp）|*.bmp" is one entry.
    void setFilter(std::string filter) { m_filter = std::move(filter); }
    const std::string& Filter() const { return m_filter; }
    // The chosen file's full path once Execute() returned true; before that, the name
    // the dialog starts on (empty: none).
    void setFileName(std::string fileName) { m_fileName = std::move(fileName); }
    const std::string& FileName() const { return m_fileName; }

    // Shows the dialog modally; false when the user cancels, leaving FileName as it was.
    bool Execute();
    // The next Execute() confirms this full path at once, showing nothing: a file
    // dropped onto the window goes through the command of the dialog that way.
    void confirmNextWith(std::string fileName) { m_confirmNext = std::move(fileName); }

protected:
    enum class Kind { Open, Save };
    TOpenDialog(TForm* owner, Kind kind);

private:
    // The backend's own dialog, shown modally: true with m_fileName set to the choice.
    bool executeSystemDialog();

    Kind m_kind;
    std::string m_filter;
    std::string m_fileName;
    std::optional<std::string> m_confirmNext;
};

// The standard save-file dialog: the same defaults, and it replaces an existing file
// without asking.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TForm* owner);
};

// A modal message box of the custom kind: no icon, one OK button, titled with the
// application title, centred on the screen. Returns when the user has closed it.
void ShowMessage(std::string_view text);

} // namespace platform
