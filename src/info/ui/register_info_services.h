#pragma once
// Registers the information and alert windows with the main window.

namespace qerno::info {

void RegisterInfoServices();

}  // namespace qerno::info
