/*
 * Keeps the callables through which the main window reaches windows made elsewhere. A Register
 * call moves its callable into a function-local static, and the matching getter hands back a
 * reference, or for the two name-keyed maps a pointer, into that same storage, so a caller holding
 * on to it sees a later registration. An unregistered single hook is an empty std::function;
 * calling it throws std::bad_function_call, so test it first. No lock guards the slots: register
 * before other threads read them.
 */
#include "mainwin/window_hooks.h"

#include <map>

namespace qerno::mainwin {

namespace {
// Built on the first call, so a registration made from another file's static initialiser finds a
// live object whatever the initialisation order. The other slots rely on this too.
TTickerFactory& TickerSlot() {
  static TTickerFactory factory;
  return factory;
}
TGridExportHook& GridExportSlot() {
  static TGridExportHook hook;
  return hook;
}
TFactSheetFactory& FactSheetSlot() {
  static TFactSheetFactory factory;
  return factory;
}
TPriceAlertDialogFactory& PriceAlertDialogSlot() {
  static TPriceAlertDialogFactory factory;
  return factory;
}
TAdvertStripFactory& AdvertStripSlot() {
  static TAdvertStripFactory factory;
  return factory;
}
std::map<std::string, TInfoWindowFactory>& InfoWindowSlots() {
  static std::map<std::string, TInfoWindowFactory> factories;
  return factories;
}
TVoiceWidgetFactory& VoiceWidgetSlot() {
  static TVoiceWidgetFactory factory;
  return factory;
}
TChartDialogsFactory& ChartDialogsSlot() {
  static TChartDialogsFactory factory;
  return factory;
}
TChatButtonFactory& ChatButtonSlot() {
  static TChatButtonFactory factory;
  return factory;
}
TNoticeWindowsFactory& NoticeWindowsSlot() {
  static TNoticeWindowsFactory factory;
  return factory;
}
TDepthWindowFactory& DepthWindowSlot() {
  static TDepthWindowFactory factory;
  return factory;
}
}  // namespace

// A second call replaces the first, and an empty function clears the slot.
void RegisterTickerFactory(TTickerFactory factory) { TickerSlot() = std::move(factory); }
const TTickerFactory& TickerFactory() { return TickerSlot(); }
void RegisterGridExportHook(TGridExportHook hook) { GridExportSlot() = std::move(hook); }
const TGridExportHook& GridExportHook() { return GridExportSlot(); }
void RegisterFactSheetFactory(TFactSheetFactory factory) { FactSheetSlot() = std::move(factory); }
const TFactSheetFactory& FactSheetFactory() { return FactSheetSlot(); }
void RegisterPriceAlertDialogFactory(TPriceAlertDialogFactory factory) { PriceAlertDialogSlot() = std::move(factory); }
const TPriceAlertDialogFactory& PriceAlertDialogFactory() { return PriceAlertDialogSlot(); }
void RegisterAdvertStripFactory(TAdvertStripFactory factory) { AdvertStripSlot() = std::move(factory); }
const TAdvertStripFactory& AdvertStripFactory() { return AdvertStripSlot(); }
void RegisterVoiceWidgetFactory(TVoiceWidgetFactory factory) { VoiceWidgetSlot() = std::move(factory); }
const TVoiceWidgetFactory& VoiceWidgetFactory() { return VoiceWidgetSlot(); }
void RegisterChatButtonFactory(TChatButtonFactory factory) { ChatButtonSlot() = std::move(factory); }
const TChatButtonFactory& ChatButtonFactory() { return ChatButtonSlot(); }
void RegisterNoticeWindowsFactory(TNoticeWindowsFactory factory) { NoticeWindowsSlot() = std::move(factory); }
const TNoticeWindowsFactory& NoticeWindowsFactory() { return NoticeWindowsSlot(); }
void RegisterDepthWindowFactory(TDepthWindowFactory factory) { DepthWindowSlot() = std::move(factory); }
const TDepthWindowFactory& DepthWindowFactory() { return DepthWindowSlot(); }
void RegisterInfoWindow(const std::string& name, TInfoWindowFactory factory) {
  // Adds the name or overwrites its function in place: the last registration wins, also for a
  // pointer fetched earlier.
  InfoWindowSlots()[name] = std::move(factory);
}
const TInfoWindowFactory* InfoWindowFactory(const std::string& name) {
  // find, not operator[], so that asking for an unknown name adds no entry. The pointer stays good
  // while other names are added, since std::map does not move its nodes.
  const auto found = InfoWindowSlots().find(name);
  return found == InfoWindowSlots().end() ? nullptr : &found->second;
}
void RegisterChartDialogsFactory(TChartDialogsFactory factory) { ChartDialogsSlot() = std::move(factory); }
const TChartDialogsFactory& ChartDialogsFactory() { return ChartDialogsSlot(); }

namespace {
std::map<std::string, TModulePopupBuilder>& ModulePopupSlots() {
  static std::map<std::string, TModulePopupBuilder> builders;
  return builders;
}
}  // namespace

void RegisterModulePopup(const std::string& name, TModulePopupBuilder build) {
  ModulePopupSlots()[name] = std::move(build);
}

const TModulePopupBuilder* ModulePopupBuilder(const std::string& name) {
  const auto& builders = ModulePopupSlots();
  const auto found = builders.find(name);
  // Unlike InfoWindowFactory, an empty function counts as not registered here, so a non-null
  // result can be called without a further test.
  return found == builders.end() || !found->second ? nullptr : &found->second;
}

namespace {
TNewsPrintHook& NewsPrintSlot() {
  static TNewsPrintHook hook;
  return hook;
}
}  // namespace

void RegisterNewsPrintHook(TNewsPrintHook hook) { NewsPrintSlot() = std::move(hook); }
const TNewsPrintHook& NewsPrintHook() { return NewsPrintSlot(); }

}  // namespace qerno::mainwin
