#pragma once
// A program folder and registry of its own for the page layout tests, and small helpers
// to write layouts and look at the pages built from them.
#include <gtest/gtest.h>

#include <string>

#include "mainwin/pages/page_layout_store.h"
#include "platform/app_paths.h"
#include "platform/registry.h"
#include "platform/text_codec.h"
#include "platform/warnings.h"
#include "support/temp_folder.h"

namespace qerno::mainwin::test_pages {

class PageFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetExeFolder(folder_.Path());
    platform::SetRegistryFile(folder_.Path() / "registry.ini");
  }
  void TearDown() override { platform::SetRegistryFile(folder_.Path() / "gone.ini"); }

  // Writes a file in GBK below the program folder.
  void WriteGbk(const std::string& relative, const std::string& utf8) {
    folder_.Write(relative, platform::Utf8ToGbk(utf8));
  }
  std::string ReadUtf8(const std::string& relative) { return platform::GbkToUtf8(folder_.Read(relative)); }
  // A module file "模块\<page>\<set>\<path>.ini" holding section <name>.
  void WriteModule(const std::string& pageAndSet, const std::string& path, const std::string& keys) {
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    WriteGbk("模块/" + pageAndSet + "/" + path + ".ini", "[" + name + "]\r\n" + keys);
  }
  void WritePageList(const std::string& body) { WriteGbk("模块/模块.ini", "[模块]\r\n" + body); }

  test::TempFolder folder_;
};

// The module at a path of child positions below a panel.
inline TPageModule& At(TMyPanel& panel, std::initializer_list<size_t> path) {
  TPageModule* m = &panel;
  for (size_t i : path) m = &dynamic_cast<TMyPanel&>(*m).Child(i);
  return *m;
}

// "kind(children)" of a tree, e.g. "0 1 7(4)", to compare page shapes at a glance.
inline std::string Shape(const TMyPanel& panel) {
  std::string s;
  for (size_t i = 0; i < panel.ChildCount(); ++i) {
    const TPageModule& m = panel.Child(i);
    if (!s.empty()) s += ' ';
    s += std::to_string(m.Kind());
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    if (const auto* p = dynamic_cast<const TMyPanel*>(&m)) s += "(" + Shape(*p) + ")";
    QERNO_FALSE_RESTRICT_END
  }
  return s;
}

inline std::string Names(const TLayoutNode& node) {
  std::string s;
  for (const auto& c : node.Children) {
    if (!s.empty()) s += ' ';
    s += c.Name;
    QERNO_FALSE_RESTRICT_BEGIN  // GCC 12's false -Wrestrict, see platform/warnings.h
    if (!c.Children.empty()) s += "(" + Names(c) + ")";
    QERNO_FALSE_RESTRICT_END
  }
  return s;
}

}  // namespace qerno::mainwin::test_pages
