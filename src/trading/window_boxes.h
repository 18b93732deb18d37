#pragma once
// The trading window's boxes are the program's boxes (platform/window_boxes.h): a notice
// of a reply, the timer or the push never opens on top of another box of the program.
#include "platform/window_boxes.h"

namespace qerno::trading {

// The questions and boxes the model asks the view to show.
using TEntrustDialogs = platform::TBoxDialogs;
using TWindowBoxes = platform::TWindowBoxes;

}  // namespace qerno::trading
