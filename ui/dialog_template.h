// The main window's template as data, the way a resource script holds it:
// one row a control, in template order (which is also the tab and drawing
// order), positions and sizes in dialog units.
#pragma once

#include <cstdint>
#include <span>

// Window styles the template uses.
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t BS_GROUPBOX = 0x0007;
constexpr uint32_t BS_TYPEMASK = 0x000F;
constexpr uint32_t BS_FLAT = 0x8000;
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_ENDELLIPSIS = 0x4000;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr uint32_t PBS_SMOOTH = 0x0001;

enum class ControlClass { Button, Static, Edit, ListBox, ProgressBar };

struct ControlTemplate {
    int id;
    ControlClass windowClass;
    const char* caption;  // UTF-8; empty for none
    int x, y, cx, cy;     // dialog units
    uint32_t style;       // besides the child and visible styles every control has
    uint32_t exStyle;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;           // client size in dialog units
    const char* fontFace;
    int fontPointSize;
    uint32_t exStyle;
    std::span<const ControlTemplate> controls;
};

const DialogTemplate& ConverterDialogTemplate();
