#pragma once
// Message boxes and the dialogs of mounting. On Linux they are text on stderr, prefixed by the
// caption.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// MessageBoxW with no owner window.
int MessageBoxW(const std::wstring& text, const std::wstring& caption, std::uint32_t flags);
// MessageBoxA with no owner window.
int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t flags);

// --- The dialogs of mounting -----------------------------------------------------------------

inline constexpr wchar_t kLoginDialogTitle[] = L"Login";
inline constexpr wchar_t kLoginPromptTemplate[] =
    L"Enter your name and password for the server: \"%s\".";
inline constexpr std::size_t kLoginPromptSize = 256;  // wide characters, terminator included

// Called when OK is pressed, with the user name and password (null where the field is empty)
// and the remember box. Returns a system error code: 0 ends the dialog with 1; anything else
// is shown to the user (its system text, under errorCaption) and the dialog stays open for
// another try.
using LoginHandler =
    std::function<std::uint32_t(const wchar_t* user, const wchar_t* password, bool remember)>;

// The modal login dialog for a network share that refused access: 1 ended by OK, 0 cancelled,
// -1 it could not be shown. prompt is the text of its static line, already formatted. On Linux
// no one at a terminal can answer it: the prompt goes to stderr and it reports -1, so that the
// refused access is reported rather than taken for a cancel.
int LoginDialog(const std::wstring& prompt, const std::wstring& errorCaption,
                const LoginHandler& onOk);

inline constexpr wchar_t kMountFailureTitle[] = L"Corvanth";
inline constexpr wchar_t kMountFailureTemplate[] =
    L"Corvanth failed to mount file: %s\n\nPlease send us this error to help fix the problem and "
    L"improve this software.";

// The modal mount-failure dialog: text is its static line (already formatted with the path),
// reason goes into its read-only reason box. On Linux both go to stderr under the title.
void MountFailureDialog(const std::wstring& text, const std::wstring& reason);

// --- Seeing what would be shown --------------------------------------------------------------

// One message box or dialog as it would appear.
struct ShownMessage {
  const char* kind = "";  // "MessageBoxW", "MessageBoxA", "LoginDialog", "MountFailureDialog"
  std::wstring caption;
  std::wstring text;
  std::wstring detail;  // the reason box of the mount-failure dialog
  std::uint32_t flags = 0;
  // The login dialog's OK button: whoever answers may press it, as often as a person could.
  const LoginHandler* pressOk = nullptr;
};

// While a sink is set, every message box and dialog goes to it instead of the screen, and its
// result is the answer (for the login dialog: 0 cancelled, -1 could not be shown; pressing OK
// with a successful login ends it with 1 whatever is answered). Used to run a mount without
// anyone at the screen. Returns the sink it replaces; an empty one restores the screen.
using MessageSink = std::function<int(const ShownMessage&)>;
MessageSink SetMessageSink(MessageSink sink);

// For the platform layers: hands message to the sink when one is set (true, *answer filled).
bool SendToMessageSink(const ShownMessage& message, int* answer);
// For the platform layers: the login dialog answered by the sink, when one is set.
bool SendLoginDialogToSink(const std::wstring& prompt, const std::wstring& errorCaption,
                           const LoginHandler& onOk, int* result);

}  // namespace platform
