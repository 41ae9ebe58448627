/*
 * Holds the layout of the converter window as constant tables and hands out one reference to them.
 * kConverterDialog refers to the rows of kControls through a span, so no row is copied, and both
 * live for the whole run of the program. A row ties a control's id to its class, caption, place
 * and styles.
 */
#include "ui/dialog_template.h"

#include "ui/resource.h"

namespace {

using enum ControlClass;

// BS_PUSHBUTTON is zero and adds no bits; it names the button type, which the frame rows set to
// BS_GROUPBOX instead.
constexpr uint32_t kButton = BS_PUSHBUTTON | BS_FLAT;
constexpr uint32_t kLabel = WS_GROUP | SS_LEFT;
// For lines that show a file path, which can outgrow their width: SS_ENDELLIPSIS asks for the cut
// end to be marked with an ellipsis.
constexpr uint32_t kPathLabel = WS_GROUP | SS_LEFT | SS_ENDELLIPSIS;
// LBS_NOINTEGRALHEIGHT asks for the exact height given in the row, not one rounded to whole text
// lines.
constexpr uint32_t kList = WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;

// Only the Convert and Quit rows carry WS_TABSTOP. The IDC_STATIC rows share one id, so a control
// that code must reach needs an id of its own.
constexpr ControlTemplate kControls[] = {
    {IDOK, Button, "Convert", 7, 125, 56, 16, WS_TABSTOP | kButton, 0},
    {IDCANCEL, Button, "Quit", 62, 125, 54, 16, WS_TABSTOP | kButton, 0},
    {IDC_STATIC, Static, "Input file (Anything playable by DirectShow)", 125, 18, 164, 8, kLabel, 0},
    {IDC_STATIC, Static, "Output file (RVF)", 125, 50, 63, 8, kLabel, 0},
    {IDC_INPUT, Edit, "", 125, 26, 141, 12, ES_AUTOHSCROLL, WS_EX_STATICEDGE},
    {IDC_OUTPUT, Edit, "", 125, 58, 142, 12, ES_AUTOHSCROLL, WS_EX_STATICEDGE},
    {IDC_BROWSE_INPUT, Button, "Browse...", 267, 26, 39, 12, kButton, 0},
    {IDC_BROWSE_OUTPUT, Button, "Browse...", 267, 58, 39, 12, kButton, 0},
    {IDC_PENDING_LIST, ListBox, "", 7, 18, 110, 70, kList, WS_EX_STATICEDGE},
    {IDC_STATIC, Static, "Files to be converted:", 7, 7, 77, 8, kLabel, 0},
    {IDC_ADD, Button, "+", 7, 88, 23, 14, kButton, 0},
    {IDC_REMOVE, Button, "-", 93, 88, 23, 14, kButton, 0},
    {IDC_UPDATE, Button, "<< Update <<", 30, 88, 65, 14, kButton, 0},
    {IDC_STATIC, Static, "Framerate:", 127, 81, 42, 8, kLabel, 0},
    {IDC_FRAMERATE, Edit, "", 167, 79, 40, 12, ES_AUTOHSCROLL, WS_EX_STATICEDGE},
    {IDC_DONE_LIST, ListBox, "", 7, 183, 110, 69, kList, WS_EX_STATICEDGE},
    {IDC_STATIC, Static, "Files converted:", 7, 175, 112, 8, kLabel, 0},
    {IDC_CLEAR_ALL, Button, "Clear All", 7, 251, 56, 14, kButton, 0},
    {IDC_STATIC, Button, "Completed Conversion", 124, 179, 190, 86, BS_GROUPBOX, 0},
    {IDC_DONE_IN, Static, "In:", 134, 193, 173, 8, kPathLabel, 0},
    {IDC_DONE_OUT, Static, "Out:", 134, 207, 172, 8, kPathLabel, 0},
    {IDC_DONE_FPS, Static, "FPS:", 134, 222, 83, 8, kLabel, 0},
    // Wide enough for a whole "Elapsed Time: 00:01:23" in the dialog font,
    // from just past the rate to where the path lines end.
    {IDC_DONE_ELAPSED, Static, "Elapsed time:", 218, 222, 89, 8, kLabel, 0},
    {IDC_DONE_COMMENT, Static, "Comments", 134, 237, 166, 20, kLabel, 0},
    {IDC_CLEAR_COMPLETE, Button, "Clear Complete", 62, 251, 55, 14, kButton, 0},
    {IDC_STATIC, Button, "Selected conversion", 122, 7, 192, 95, BS_GROUPBOX, 0},
    {IDC_PAUSE, Button, "Pause", 7, 140, 36, 14, kButton, 0},
    {IDC_CANCEL_JOB, Button, "Cancel", 42, 140, 39, 14, kButton, 0},
    {IDC_HALT, Button, "Halt", 80, 140, 36, 14, kButton, 0},
    {IDC_STATIC, Button, "Most Recent/Current Conversion", 124, 108, 190, 65, BS_GROUPBOX, 0},
    {IDC_PROGRESS, ProgressBar, "", 131, 163, 175, 7, WS_BORDER | PBS_SMOOTH, 0},
    {IDC_CUR_FPS, Static, "FPS:", 131, 149, 47, 8, kLabel, 0},
    {IDC_CUR_ELAPSED, Static, "Elapsed time:", 187, 149, 115, 8, kLabel, 0},
    {IDC_CUR_IN, Static, "In:", 131, 119, 176, 8, kPathLabel, 0},
    {IDC_CUR_OUT, Static, "Out:", 130, 134, 176, 8, kPathLabel, 0},
};

// The size must enclose every row: the right-hand boxes end at 124 + 190 = 314 of 321 units, the
// lowest controls at 251 + 14 = 265 of 273.
constexpr DialogTemplate kConverterDialog = {
    IDD_CONVERTER_DIALOG, "Movlark Converter", 321, 273, "MS Shell Dlg", 8,
    WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, kControls,
};

}  // namespace

const DialogTemplate& ConverterDialogTemplate()
{
    return kConverterDialog;
}
