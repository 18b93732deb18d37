#include "service20/xml_tag.h"

#include <pugixml.hpp>

#include <algorithm>

namespace qerno::service {
namespace {

// Leading and trailing white space dropped and inner runs made one space, as the tree's
// readers expect of a tag's text.
std::string Normalised(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

void Fill(TXMLTag& tag, const pugi::xml_node& node) {
  tag.name = node.name();
  for (const pugi::xml_attribute& a : node.attributes()) tag.AddAttr(a.name(), a.value());
  for (const pugi::xml_node& child : node.children()) {
    switch (child.type()) {
      case pugi::node_element: Fill(tag.AddChild(child.name()), child); break;
      // Each text or CDATA part replaces the one before.
      case pugi::node_pcdata: tag.text = Normalised(child.value()); break;
      case pugi::node_cdata: tag.text = child.value(); break;
      default: break;
    }
  }
}

}  // namespace

void TXMLTag::Clear() {
  name.clear();
  text.clear();
  attrs.clear();
  children.clear();
}

TXMLTag& TXMLTag::AddChild(std::string childName) {
  children.emplace_back();
  children.back().name = std::move(childName);
  return children.back();
}

void TXMLTag::AddAttr(std::string attrName, std::string value) {
  attrs.push_back({std::move(attrName), std::move(value)});
}

int TXMLTag::LoadFromXML(std::string_view xml) {
  Clear();
  if (xml.empty()) return 0;
  if (xml.front() != '<' || xml.back() != '>') return 1;
  const auto opening = std::count(xml.begin(), xml.end(), '<');
  const auto closing = std::count(xml.begin(), xml.end(), '>');
  if (opening == 0 || opening != closing) return 2;
  pugi::xml_document doc;
  // A damaged file gives what was read before the damage, as the tree's users expect.
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_cdata, pugi::encoding_utf8);
  const pugi::xml_node root = doc.document_element();
  if (root) Fill(*this, root);
  return 0;
}

}  // namespace qerno::service
