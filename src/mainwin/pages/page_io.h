#pragma once
// The page export and import dialog's model (TForm_PageIO without its widgets): the texts
// of its edits, the questions it asks and the archive work, which runs on a worker thread
// so that the window stays responsive; progress and the result come back to the GUI
// thread as posted events. While a job runs the buttons are disabled, so no second job
// can start over the first.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "mainwin/pages/page_archive.h"

namespace qerno::mainwin {

inline constexpr char kPageIOTitle[] = "提示";
inline constexpr char kExportExistsText[] = "文件已存在，您要覆盖原文件么？";
inline constexpr char kExportDoneText[] = "页面文件导出完毕!";
inline constexpr char kImportExistsText[] = "此页面已存在，您要覆盖原页面么？";
inline constexpr char kImportDoneText[] = "页面文件导入完毕，新面面即时生效，老页面重启程序后生效!";
inline constexpr char kImportBadNameText[] = "页面名称无效，请输入其他名称";

class TPageIO {
 public:
  explicit TPageIO(std::filesystem::path programFolder);
  // Waits for a running job; its result is then dropped.
  ~TPageIO();
  TPageIO(const TPageIO&) = delete;
  TPageIO& operator=(const TPageIO&) = delete;

  // TfrmMain.TBItem_PageOutClick: tag 0 the export tab with the proposed archive of the
  // page on screen, 1 the import tab with empty edits.
  void Open(int tag, const std::string& currentCaption);
  // The answers of the file dialogs.
  void OutputFileChosen(const std::string& file);
  void InputFileChosen(const std::string& file);
  // The page name an archive file proposes: its name up to the first ".".
  static std::string PageNameOfArchive(std::string_view file);

  // Button_Page_OutClick and Button_Page_InputClick: ask, then start the job; false when
  // nothing was started (busy, refused or answered No).
  bool StartExport();
  bool StartImport();
  bool Busy() const { return busy_; }

  int TabIndex = 0;
  std::string OutFile;    // Edit_OutFile
  std::string InputFile;  // Edit_InputFile
  std::string PageName;   // Edit_PageName
  std::string Status;     // StatusBar1: the member being packed or unpacked
  int Progress = 0;       // Gauge1
  std::string CurrentCaption;

  // Questions and messages (modal boxes in the window, scripted in tests).
  std::function<bool(const std::string& text, const std::string& title)> AskYesNo;
  std::function<void(const std::string& text, const std::string& title)> Inform;
  // Any field or the busy state changed.
  std::function<void()> OnChanged;
  // After a complete import: the main window adds the page to its lists and shows it.
  std::function<void(const std::string& pageName)> OnImported;

 private:
  using TJob = std::function<TArchiveResult(const TArchiveProgress&)>;
  void Run(TJob job, std::function<void(const TArchiveResult&)> done);
  void Changed();
  bool PageExists(const std::string& name) const;

  std::filesystem::path folder_;
  bool busy_ = false;
  // What a posted event finds: the model while it lives, null once it is gone.
  struct TAlive {
    TPageIO* self;
  };
  std::shared_ptr<TAlive> alive_;
  std::jthread worker_;
};

}  // namespace qerno::mainwin
