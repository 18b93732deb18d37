/*
 * Runs page exports and imports for the dialog without blocking its window. StartExport and
 * StartImport check the input and ask their questions on the GUI thread, then give Run a job for
 * the worker thread and a completion for the GUI thread. The worker touches no field of the model:
 * progress and result travel as posted events, which reach the model through a shared TAlive
 * record. busy_ is set in Run and cleared by the result event, and it keeps a second job from
 * starting in between.
 */
#include "mainwin/pages/page_io.h"

#include <system_error>

#include "mainwin/current_instrument.h"
#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/gui_thread.h"
#include "quotechannel/store/string_helpers.h"

namespace qerno::mainwin {
namespace fs = std::filesystem;

namespace {

// Goes through char8_t because a path built from plain char is read in the platform's own narrow
// encoding, which need not be UTF-8.
fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string ToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

TPageIO::TPageIO(fs::path programFolder)
    : folder_(std::move(programFolder)), alive_(std::make_shared<TAlive>(TAlive{this})) {}

TPageIO::~TPageIO() {
  // The worker is joined first, so it has posted its last event by the time self is cleared;
  // events still queued then find no model and do nothing.
  if (worker_.joinable()) worker_.join();
  alive_->self = nullptr;
}

void TPageIO::Changed() {
  if (OnChanged) OnChanged();
}

void TPageIO::Open(int tag, const std::string& currentCaption) {
  TabIndex = tag == 1 ? 1 : 0;
  CurrentCaption = currentCaption;
  if (TabIndex == 0) {
    OutFile = ToUtf8(folder_ / FromUtf8(currentCaption + kPageArchiveExtension));
  } else {
    InputFile.clear();
    PageName.clear();
  }
  Changed();
}

void TPageIO::OutputFileChosen(const std::string& file) {
  OutFile = file;
  Changed();
}

void TPageIO::InputFileChosen(const std::string& file) {
  InputFile = file;
  PageName = PageNameOfArchive(file);
  Changed();
}

std::string TPageIO::PageNameOfArchive(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  // "D:\x\abc.v2.zip" proposes "abc". A name without a dot, or one starting with a dot, gives an
  // empty text, which StartImport refuses.
  const size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

bool TPageIO::PageExists(const std::string& name) const {
  TFileLayoutStore store(folder_);
  for (const std::string& listed : store.ReadPageList()) {
    if (listed == name) return true;
  }
  std::error_code ec;
  // A folder may be there without an entry in the page list and would be replaced all the same, so
  // it counts as existing. symlink_status also finds a link whose target is gone.
  const auto folder = PageFolderBelow(platform::PathBelow(folder_, kLayoutFolderName), name);
  return folder && fs::exists(fs::symlink_status(*folder, ec));
}

bool TPageIO::StartExport() {
  if (busy_ || OutFile.empty()) return false;
  const fs::path out = FromUtf8(OutFile);
  std::error_code ec;
  // Answered Yes, the old file is replaced only once the new archive is complete.
  if (fs::exists(out, ec) && !(AskYesNo && AskYesNo(kExportExistsText, kPageIOTitle))) return false;
  const fs::path root = platform::PathBelow(folder_, kLayoutFolderName);
  // The job works on copies and does not capture this, as the fields may change on the GUI thread
  // while it runs.
  const std::string page = CurrentCaption;
  Run([root, page, out](const TArchiveProgress& progress) { return ExportPageArchive(root, page, out, progress); },
      [this](const TArchiveResult& result) {
        if (Inform) Inform(result.Ok() ? kExportDoneText : ArchiveErrorText(result), kPageIOTitle);
      });
  return true;
}

bool TPageIO::StartImport() {
  if (busy_) return false;
  PageName = std::string(channel::TrimText(PageName));
  Changed();
  const std::string name = PageName;
  // The name is checked before anything is asked or deleted: ".." would unpack into the
  // program folder, "[x]" would hide the page list, and a built-in page is not replaced.
  if (!IsStorablePageName(name) || IsBuiltInPageName(name)) {
    if (Inform) Inform(kImportBadNameText, kPageIOTitle);
    return false;
  }
  // An unset AskYesNo counts as the answer No, so nothing is replaced without a question.
  if (PageExists(name) && !(AskYesNo && AskYesNo(kImportExistsText, kPageIOTitle))) return false;
  const fs::path root = platform::PathBelow(folder_, kLayoutFolderName);
  const fs::path archive = FromUtf8(InputFile);
  Run([root, name, archive](const TArchiveProgress& progress) { return ImportPageArchive(archive, root, name, progress); },
      [this, name](const TArchiveResult& result) {
        if (!result.Ok()) {
          if (Inform) Inform(ArchiveErrorText(result), kPageIOTitle);
          return;
        }
        TFileLayoutStore store(folder_);
        // PageNumber gives the page's own number or the next free one, and writing it enters a new
        // page in the list. This comes before OnImported so that its handler finds the page
        // listed.
        if (const auto number = store.PageNumber(name); number && *number >= 0) store.WritePageNumber(name, *number);
        if (Inform) Inform(kImportDoneText, kPageIOTitle);
        if (OnImported) OnImported(name);
      });
  return true;
}

void TPageIO::Run(TJob job, std::function<void(const TArchiveResult&)> done) {
  if (worker_.joinable()) worker_.join();  // the last job has posted its result already
  busy_ = true;
  Status.clear();
  Progress = 0;
  Changed();
  // The events hold only a weak pointer, since they may run after the model is destroyed.
  std::weak_ptr<TAlive> alive = alive_;
  TArchiveProgress progress;
  progress.Begin = [alive](const std::string& member) {
    platform::PostToGui([alive, member] {
      if (auto a = alive.lock(); a && a->self) {
        a->self->Status = member;
        a->self->Changed();
      }
    });
  };
  progress.Progress = [alive](int percent) {
    platform::PostToGui([alive, percent] {
      if (auto a = alive.lock(); a && a->self) {
        a->self->Progress = percent;
        a->self->Changed();
      }
    });
  };
  worker_ = std::jthread([alive, job = std::move(job), done = std::move(done), progress] {
    TArchiveResult result = job(progress);
    platform::PostToGui([alive, done, result = std::move(result)] {
      auto a = alive.lock();
      if (!a || !a->self) return;
      TPageIO& self = *a->self;
      // Cleared before done runs, so that a handler called from there can start the next job.
      self.busy_ = false;
      self.Status.clear();
      self.Changed();
      done(result);
    });
  });
}

}  // namespace qerno::mainwin
