#pragma once
// What the data replies hand to the main window (news directories and texts, the login
// notice, the end of a download): the headline lists and news texts of the pages, the
// news category box, the notice window and the desktop's URL opener.
#include <memory>
#include <string>
#include <vector>

#include "quotechannel/protocol/info_services.h"

namespace qerno::mainwin {

class TfrmMain;
class TNoticeWindows;

inline constexpr char kNewsBlackListFile[] = "NewsCapBlack.txt";

class TMainInfoServices : public channel::IInfoServices {
 public:
  explicit TMainInfoServices(TfrmMain& main);
  ~TMainInfoServices() override;

  int CompanyNewsMode() const override;
  void SetNewsDirectory(const std::vector<std::string>& lines) override;
  std::vector<std::string> NewsCaptionBlackList() const override;
  bool NewsCategoriesLoaded() const override { return categoriesLoaded_; }
  void SetNewsCategories(const std::vector<std::string>& lines, const std::vector<std::string>& entries) override;
  void FillNewsLists(const channel::TNewsListFill& fill) override;
  void ShowNewsText(int newsNumber, const std::filesystem::path& file) override;
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowNotify(const std::string& title, const std::string& text, bool linkMode, const std::string& url) override;
  void OpenUrl(const std::string& url) override;
  void CloseDownloadWindow() override;

  // The lines of the category box's source ("News\Dir.txt").
  const std::vector<std::string>& NewsCategoryLines() const { return categoryLines_; }
  // A new login asks for the categories again.
  void ForgetNewsCategories() { categoriesLoaded_ = false; }
  TNoticeWindows* Notices() const { return notices_.get(); }

 private:
  TfrmMain& main_;
  std::unique_ptr<TNoticeWindows> notices_;
  std::vector<std::string> categoryLines_;
  bool categoriesLoaded_ = false;
};

}  // namespace qerno::mainwin
