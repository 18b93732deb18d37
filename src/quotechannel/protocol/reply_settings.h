#pragma once
// The main window's settings that the reply handlers read ("SiteInfo.ini" section
// System). The main window implements this over its settings once it exists.
namespace qerno::channel {

class IReplySettings {
 public:
  virtual ~IReplySettings() = default;
  // NewDataDown_Mode: replies of the comparison view are written as comparison files.
  virtual bool NewDataDownMode() const = 0;
  // InfoForm: a plain login notice is shown in a message box rather than the notice window.
  virtual bool InfoForm() const = 0;
};

// Fixed values (tests, and the time before the main window exists).
class TFixedReplySettings : public IReplySettings {
 public:
  bool NewDataDown = false;
  bool Info = false;
  bool NewDataDownMode() const override { return NewDataDown; }
  bool InfoForm() const override { return Info; }
};

}  // namespace qerno::channel
