// The host's close actions: what a form's close event tells the form to do once the event returns.
// The numbers are the host's, so actions stored or compared as integers keep their meaning.
#pragma once

enum TCloseAction { caNone, caHide, caFree, caMinimize };
