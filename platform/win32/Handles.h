#pragma once

// Win32 handles owned the C++ way: released once, by the object that holds them.

#include <windows.h>

#include <utility>

namespace platform::win32 {

template <class Handle, auto Release>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : m_handle(handle) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    Handle release() { return std::exchange(m_handle, nullptr); }
    void reset(Handle handle = nullptr)
    {
        if (m_handle)
            Release(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle = nullptr;
};

inline void releaseGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void releaseDc(HDC dc) { DeleteDC(dc); }

using OwnedWindow = Owned<HWND, DestroyWindow>;
using OwnedMenu = Owned<HMENU, DestroyMenu>;
using OwnedFont = Owned<HFONT, releaseGdiObject>;
using OwnedBitmap = Owned<HBITMAP, releaseGdiObject>;
using OwnedDc = Owned<HDC, releaseDc>;
using OwnedIcon = Owned<HICON, DestroyIcon>;
using OwnedEnhMetafile = Owned<HENHMETAFILE, DeleteEnhMetaFile>;
using OwnedMetafile = Owned<HMETAFILE, DeleteMetaFile>;

// A window's device context for as long as the scope lasts (the screen's for null).
class WindowDc {
public:
    explicit WindowDc(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~WindowDc()
    {
        if (m_dc)
            ReleaseDC(m_window, m_dc);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// An object selected into a DC until the scope ends.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object ? SelectObject(dc, object) : nullptr) {}
    ~Selected()
    {
        if (m_previous)
            SelectObject(m_dc, m_previous);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// The DC's whole state (clip, origins, mapping, objects) put back when the scope ends.
class SavedDc {
public:
    explicit SavedDc(HDC dc) : m_dc(dc), m_saved(SaveDC(dc)) {}
    ~SavedDc()
    {
        if (m_saved)
            RestoreDC(m_dc, m_saved);
    }
    SavedDc(const SavedDc&) = delete;
    SavedDc& operator=(const SavedDc&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

} // namespace platform::win32
