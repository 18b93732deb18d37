/*
 * Checks a VIP account against a web service and, once it is accepted, opens a paid page or
 * uploads a stock list. The login dialog owns the account and the single request runner, and the
 * functions dialog borrows both by reference. A request is built from the account on the GUI
 * thread, handed to the runner as copies, and answered by a returned closure that shows messages
 * and calls done. An upload is two requests in a row: the check, then the post started from its
 * done callback.
 */
#include "info/ui/vip_dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cctype>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/gui_thread.h"
#include "platform/http_client.h"
#include "platform/text_codec.h"
#include "platform/ui/plain_text.h"
#include "quotechannel/store/string_helpers.h"
#include "ui_form_qnvip.h"
#include "ui_form_vip_login.h"

namespace qerno::info {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool IsWebPage(const QUrl& url) { return url.isValid() && (url.scheme() == "http" || url.scheme() == "https"); }

QIcon FunctionIcon(const QColor& colour, const QString& glyph) {
  QPixmap picture(96, 96);
  // A new pixmap holds undefined pixels, so it is cleared first; the corners outside the rounded
  // square stay transparent.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 16, 16);
  QFont font = p.font();
  font.setPixelSize(44);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(4, 4, 88, 88), Qt::AlignCenter, glyph);
  return QIcon(picture);
}

}  // namespace

TForm_VIP_Login::TForm_VIP_Login(QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::Form_VIP_Login),
      runner_([](std::function<void()> fn) { platform::PostToGui(std::move(fn)); }) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  OpenPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // exec blocks in a nested event loop until the dialog closes, so code after AskForAccount runs
  // only then. The visibility test keeps a check started from the open dialog from running it a
  // second time.
  AskForAccount = [this] {
    if (!isVisible()) exec();
  };
  // The fields are filled before their handlers are connected, so loading the account does not
  // write back into it.
  account_.Load();
  ui_->Edit_QNVIP_User->setText(Q(account_.user));
  ui_->Edit_QNVIP_Pass->setText(Q(account_.password));
  ui_->CheckBox_SaveQnVipPassword->setChecked(account_.savePassword);
  // What is typed counts at once, saved or not.
  connect(ui_->Edit_QNVIP_User, &QLineEdit::textChanged, this, [this](const QString& t) { account_.user = t.toStdString(); });
  connect(ui_->Edit_QNVIP_Pass, &QLineEdit::textChanged, this,
          [this](const QString& t) { account_.password = t.toStdString(); });
  connect(ui_->CheckBox_SaveQnVipPassword, &QCheckBox::toggled, this, [this](bool on) { account_.savePassword = on; });
  // A failed save is reported but still closes the dialog. The typed values stay in account_ and
  // serve until the program ends.
  connect(ui_->Button_EditSave, &QPushButton::clicked, this, [this] {
    if (!account_.Save()) Message("VIP帐号设置未能保存");
    accept();
  });
  connect(ui_->Button_RegQnVip, &QPushButton::clicked, this, [this] { OpenRegistration(); });
  connect(ui_->Button_DemoQnVip, &QPushButton::clicked, this, [this] { CheckByHand(); });
}

TForm_VIP_Login::~TForm_VIP_Login() = default;

// Opens a window, so it belongs on the GUI thread. The request jobs therefore call it only from
// the closure they return.
void TForm_VIP_Login::Message(const std::string& text) {
  if (MessageHook) return MessageHook(text);
  platform::PlainBox(this, QMessageBox::Information, "提示", Q(text));
}

void TForm_VIP_Login::OpenRegistration() {
  const QUrl url(Q(account_.urls.reg), QUrl::StrictMode);
  if (IsWebPage(url) && OpenPage) OpenPage(url);
}

// When a request is already running, returns false without a message and without calling done.
// true does not mean accepted, only that the call was dealt with here or a request was started;
// the verdict comes through done.
bool TForm_VIP_Login::CheckVipAccount(int service, std::function<void(bool accepted)> done) {
  if (runner_.Busy()) return false;
  std::string refusal;
  const std::optional<std::string> url = VipCheckUrl(account_, service, refusal, RequireHttps);
  if (!url) {
    Message(refusal);
    if (!account_.user.empty() && !account_.password.empty()) return true;  // an address to mend, not the account
    if (AskForAccount) AskForAccount();
    if (done) done(false);
    return true;
  }
  // The address is copied into the job, so typing in the dialog during the request does not change
  // it. The outer lambda does the blocking HTTP work and touches no widget; the lambda it returns
  // does the GUI part.
  runner_.Start([this, url = *url, done](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpOptions options;
    options.connectTimeoutMs = kVipConnectTimeoutMs;
    options.cancel = &cancel;
    const platform::HttpResult result = platform::HttpGet(url, kVipTimeoutMs, kVipReplyMaxBytes, options);
    const bool answered = result.ok && result.status >= 200 && result.status < 300;
    const std::string body = answered ? result.body : std::string();
    return [this, answered, body, done] {
      bool accepted = false;
      // A failed request, a status outside 200 to 299 or a blank body shows no message here and
      // counts as not accepted.
      if (answered && !channel::TrimText(body).empty()) {
        switch (ParseVipReply(body)) {
          case TVipReply::kAccepted: accepted = true; break;
          case TVipReply::kNoAccount:
            Message("QernoVIP手机号不存在");
            if (AskForAccount) AskForAccount();
            break;
          case TVipReply::kWrongPassword:
            Message("QernoVIP密码错");
            if (AskForAccount) AskForAccount();
            break;
          case TVipReply::kNotVip:
            Message("非VIP用户或余额不足");
            OpenRegistration();
            break;
          case TVipReply::kError: Message("返回错误"); break;
        }
      }
      // Comes after the messages and the account dialog, so the caller hears the verdict once the
      // user has closed them. An account mended there is not checked again by itself.
      if (done) done(accepted);
    };
  });
  return true;
}

// Tests the account with the market service's address. Unlike CheckVipAccount it never opens the
// account dialog or the registration page, and it does nothing while another request runs.
void TForm_VIP_Login::CheckByHand() {
  if (runner_.Busy()) return;
  std::string refusal;
  const std::optional<std::string> url = VipCheckUrl(account_, kVipMarket, refusal, RequireHttps);
  if (!url) return Message(refusal);
  runner_.Start([this, url = *url](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpOptions options;
    options.connectTimeoutMs = kVipConnectTimeoutMs;
    options.cancel = &cancel;
    const platform::HttpResult result = platform::HttpGet(url, kVipTimeoutMs, kVipReplyMaxBytes, options);
    const bool answered = result.ok && result.status >= 200 && result.status < 300;
    // Stays as the message whenever no 2xx answer arrives, for a 404 as well as a lost connection.
    std::string text = "验证失败:连接超时";
    if (answered) {
      switch (ParseVipReply(result.body)) {
        case TVipReply::kAccepted: text = "帐号验证成功"; break;
        case TVipReply::kNoAccount: text = "QernoVIP手机号不存在"; break;
        case TVipReply::kWrongPassword: text = "QernoVIP密码错"; break;
        case TVipReply::kNotVip: text = "非VIP用户或余额不足"; break;
        case TVipReply::kError: text = "验证失败:返回错误"; break;
      }
    }
    return [this, text] { Message(text); };
  });
}

// Keeps a reference to the login dialog, which must outlive this one.
TForm_QNVIP::TForm_QNVIP(TForm_VIP_Login& login, QWidget* parent)
    : QDialog(parent), ui_(new Ui::Form_QNVIP), login_(login) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const struct {
    QToolButton* button;
    QColor colour;
    const char* glyph;
    int service;
  } pictures[] = {{ui_->Image_VIP1, QColor(200, 40, 40), "讯", kVipMarket},
                  {ui_->Image_VIP2, QColor(40, 120, 200), "话", kVipTelFindPrice},
                  {ui_->Image_VIP3, QColor(220, 140, 20), "警", kVipMarketAlert}};
  for (const auto& picture : pictures) {
    picture.button->setIcon(FunctionIcon(picture.colour, picture.glyph));
    picture.button->setIconSize(QSize(96, 96));
    picture.button->setCursor(Qt::PointingHandCursor);
    picture.button->setStyleSheet("color: red;");
    // The service number is captured by value because the pictures table is gone once the
    // constructor returns.
    connect(picture.button, &QToolButton::clicked, this, [this, service = picture.service] { OpenFunction(service); });
  }
  connect(ui_->SpeedButton_QNVIPConfig, &QPushButton::clicked, this, [this] { login_.exec(); });
  connect(ui_->Button_QnVip_FileUp, &QPushButton::clicked, this, [this] { Upload(); });
  ui_->PageControl_QnVIP->setCurrentWidget(ui_->TabSheet_SF);
}

TForm_QNVIP::~TForm_QNVIP() = default;

void TForm_QNVIP::OpenFunction(int service) {
  const TVipUrls& urls = login_.Account().urls;
  // The page is copied before the check, so a later change to the account's addresses does not
  // alter what opens. A service that is neither of the two named here gets the market alert page.
  const std::string page = service == kVipMarket ? urls.market : service == kVipTelFindPrice ? urls.telFindPrice : urls.marketAlert;
  // Set before the check because CheckVipAccount can call done before it returns, as with an empty
  // account. Set afterwards, the cursor would stay on waiting.
  setCursor(Qt::WaitCursor);
  const bool started = login_.CheckVipAccount(service, [this, page](bool accepted) {
    unsetCursor();
    const QUrl url(Q(page), QUrl::StrictMode);
    if (accepted && IsWebPage(url) && login_.OpenPage) login_.OpenPage(url);
  });
  // false means done will not run, so the cursor is restored here.
  if (!started) unsetCursor();
}

// Rebuilds the list on each call, sorted by the bytes of the names. Upload appends .Sel to the
// chosen entry, so entries have to be bare names.
void TForm_QNVIP::ShowUploadPage() {
  ui_->PageControl_QnVIP->setCurrentWidget(ui_->TabSheet_MF);
  ui_->ListBox_SelFIle->clear();
  std::vector<std::string> names;
  channel::ListFileNames("cfg\\*.sel", &names);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) ui_->ListBox_SelFIle->addItem(Q(name));
}

// Without a selected entry nothing happens. The name is taken before the check, so selecting
// another list meanwhile does not change what is sent.
void TForm_QNVIP::Upload() {
  QListWidgetItem* item = ui_->ListBox_SelFIle->currentItem();
  if (!item) return;
  const std::string name = item->text().toStdString();
  login_.CheckVipAccount(kVipUpload, [this, name](bool accepted) {
    if (!accepted) return;
    const std::string gbkName = platform::Utf8ToGbk(name);
    // The local file is opened by its UTF-8 name, while the form carries the GBK one. A name that
    // SafeComponent refuses ends in the same message as an unreadable file.
    const std::optional<std::string> component = platform::SafeComponent(name + ".Sel");
    const std::optional<std::string> data =
        component ? platform::ReadWholeFile(platform::AppPath("cfg\\" + *component), kMaxUploadBytes) : std::nullopt;
    const TVipAccount& account = login_.Account();
    if (!data) return login_.Message("上传失败：列表文件无法读取");
    // The upload goes to an address of its own, so it gets its own https test before the user and
    // the digest are sent.
    if (login_.RequireHttps && !IsHttpsUrl(account.urls.fileUp)) return login_.Message("VIP服务地址不是https，帐号不能明文发送");
    // The digest is taken over the GBK bytes of the password, so a non-ASCII password would give
    // another value from UTF-8. The cast to unsigned char is needed because tolower is undefined
    // for negative values.
    std::string digest = Md5Hex(platform::Utf8ToGbk(account.password));
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For a list named A, filepath carries CFG/A.Sel with a forward slash and filedata carries the
    // file's bytes under cfg\A.Sel with a backslash.
    const std::vector<platform::HttpFormPart> parts = {
        {"mobile", platform::Utf8ToGbk(account.user), "", ""},
        {"password", digest, "", ""},
        {"filepath", "CFG/" + gbkName + ".Sel", "", ""},
        {"filedata", *data, "cfg\\" + gbkName + ".Sel", ".Sel"}};
    const std::string url = account.urls.fileUp;
    login_.Runner().Start([this, url, parts](platform::TcpClient&, const std::atomic<bool>& cancel) -> std::function<void()> {
      platform::HttpOptions options;
      options.connectTimeoutMs = kVipConnectTimeoutMs;
      options.cancel = &cancel;
      const platform::HttpResult result = platform::HttpPostForm(url, parts, kVipTimeoutMs, kVipReplyMaxBytes, options);
      // The service's reply is itself the message, converted from GBK.
      const std::string text =
          result.ok ? platform::GbkToUtf8(result.body) : "上传失败：" + result.error;
      return [this, text] { login_.Message(text); };
    });
  });
}

}  // namespace qerno::info
