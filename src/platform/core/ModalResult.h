// The modal results of the whole package: what ShowModal, MessageDlg and the package's forms return.
// The numbers are the host's, so results stored or compared as integers keep their meaning.
#pragma once

#include "platform/core/vandra_export.h"

class QDialog;

using TModalResult = int;

constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
constexpr TModalResult mrClose = 11;

namespace vandra {

// Runs `dialog` modally and returns its modal result. QDialog::accept() gives mrOk; reject(), Escape
// and the window's close button give mrCancel; done(mrYes) and the like pass through unchanged.
VANDRA_EXPORT TModalResult ShowModal(QDialog &dialog);

} // namespace vandra
