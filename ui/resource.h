// Identifiers of the main window's template, its controls and its icon.
#pragma once

#include "ui/standard_ids.h"

constexpr int IDD_CONVERTER_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

// Controls that the program never addresses.
constexpr int IDC_STATIC = -1;

// Each control id from here on must be unique, because GetDlgItem finds a control by it. The
// numbers may have gaps, and their order says nothing about the tab order, which follows the rows
// of the template.
constexpr int IDC_FRAMERATE = 1000;
constexpr int IDC_DONE_LIST = 1004;
constexpr int IDC_INPUT = 1005;
constexpr int IDC_CLEAR_ALL = 1006;
constexpr int IDC_OUTPUT = 1007;
// The IDC_DONE_ texts from here on lie in the "Completed Conversion" box; the IDC_CUR_ ones lie in
// "Most Recent/Current Conversion".
constexpr int IDC_DONE_IN = 1009;
constexpr int IDC_DONE_OUT = 1010;
constexpr int IDC_DONE_FPS = 1011;
constexpr int IDC_DONE_ELAPSED = 1012;
constexpr int IDC_DONE_COMMENT = 1013;
constexpr int IDC_CLEAR_COMPLETE = 1014;
constexpr int IDC_BROWSE_INPUT = 1015;
constexpr int IDC_BROWSE_OUTPUT = 1016;
constexpr int IDC_PAUSE = 1018;
constexpr int IDC_CANCEL_JOB = 1019;
constexpr int IDC_HALT = 1020;
constexpr int IDC_PROGRESS = 1021;
constexpr int IDC_CUR_FPS = 1023;
constexpr int IDC_CUR_ELAPSED = 1024;
constexpr int IDC_PENDING_LIST = 1025;
constexpr int IDC_ADD = 1026;
constexpr int IDC_REMOVE = 1027;
constexpr int IDC_UPDATE = 1028;
constexpr int IDC_CUR_IN = 1030;
constexpr int IDC_CUR_OUT = 1031;
