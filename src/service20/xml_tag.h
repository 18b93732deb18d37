#pragma once
// A small tree of XML tags for the market description files the service sends: each tag
// has a name, its text and its attributes and child tags, in document order. Texts are
// UTF-8.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qerno::service {

struct TXMLAttr {
  std::string name;
  std::string value;
};

class TXMLTag {
 public:
  // 0 when parsed (or the text is empty: the tag is then empty); 1 when the text does not
  // start with "<" or end with ">"; 2 when it holds no "<" or different numbers of "<" and
  // ">". In the last two cases nothing is parsed and the tag stays empty.
  int LoadFromXML(std::string_view text);
  TXMLTag& AddChild(std::string name);
  void AddAttr(std::string name, std::string value);
  void Clear();

  std::string name;
  std::string text;
  std::vector<TXMLAttr> attrs;
  std::vector<TXMLTag> children;
};

}  // namespace qerno::service
