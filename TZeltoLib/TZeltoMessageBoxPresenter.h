// What MessageBoxW needs from the window toolkit. The library never includes the toolkit: the window
// layer registers one presenter with ZTRP.SetMessageBoxPresenter when its application object exists.
#pragma once

// Message box flags: the buttons in the low nibble, the icon in the next one.
constexpr int ZMB_YESNO = 0x004;
constexpr int ZMB_ICONERROR = 0x010;
constexpr int ZMB_ICONQUESTION = 0x020;
constexpr int ZMB_ICONWARNING = 0x030;
constexpr int ZMB_ICONINFORMATION = 0x040;
constexpr int ZMB_TEXTLEFT = 0x100;

// Message box results.
constexpr int ZMB_RESULT_OK = 1;
constexpr int ZMB_RESULT_CANCEL = 2;  // Escape, or the box closed by its title bar
constexpr int ZMB_RESULT_FAILED = 3;  // no box could be made
constexpr int ZMB_RESULT_YES = 6;
constexpr int ZMB_RESULT_NO = 7;

class TZeltoMessageBoxPresenter {
  public:
    virtual ~TZeltoMessageBoxPresenter() = default;

    // A new box holding the texts (UTF-8) and the flags, or null when none can be made here (no
    // application object, or not the window thread).
    virtual void* Create(const char* Text, const char* Title, int Flags) = 0;
    // Shows the box modally; the operator's answer.
    virtual int ShowModal(void* Box) = 0;
    virtual void Release(void* Box) = 0;
};
