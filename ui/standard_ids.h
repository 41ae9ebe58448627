// The standard command and answer identifiers: a dialog's accept and cancel
// commands, and what a message box returns.
#pragma once

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Answers of our own box with Yes to All and No to All (MB_YESNOTOALL).
constexpr int IDYESTOALL = 12;
constexpr int IDNOTOALL = 13;
