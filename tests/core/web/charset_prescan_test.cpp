/*
 * Checks how the encoding of an HTML page is found and used. The first two tests run tables
 * through the two sources on their own, the page's META tags and the Content-Type header, and
 * expect one canonical name for each accepted label, or "" where no usable encoding is named. The
 * last test follows the result through to the page's text in UTF-8.
 */
#include "core/web/charset_prescan.h"

#include <gtest/gtest.h>

#include <string>

#include "core/web/page_charset.h"

namespace tuvaro::core {
namespace {

TEST(CharsetPrescanTest, OnlyAMetaTagNamesThePagesCharset) {
  struct Case {
    // Owns its text, because one row builds its page at run time with operator+; a string_view
    // would outlive that temporary string and dangle.
    std::string Page;
    std::string_view Encoding;
  };
  // An unknown label does not end the search: x-klingon is passed over and the next META gives
  // windows-1250. Within one tag the first charset attribute wins, so koi8-r beats utf-8. A META
  // that can be read byte by byte cannot stand in a UTF-16 page, so utf-16le gives UTF-8. The row
  // with 1100 blanks puts its META beyond the stretch that is searched.
  const Case cases[] = {
      {"<script src=\"a.js\" charset=\"utf-8\"></script><meta charset=\"windows-1251\">",
       "windows-1251"},
      {"<link rel=stylesheet href=a.css charset=utf-8><meta http-equiv=\"Content-Type\" "
       "content=\"text/html; charset=windows-1251\">",
       "windows-1251"},
      {"<!-- <meta charset=\"utf-8\"> --><meta charset=koi8-r>", "KOI8-R"},
      {"<!--><meta charset=koi8-r>", "KOI8-R"},
      {"<title>charset=utf-8</title><meta charset=windows-1253>", "windows-1253"},
      {"<div title=\"<meta charset=utf-8>\"><meta charset=windows-1256>", "windows-1256"},
      {"<metadata charset=utf-8><meta charset=koi8-r>", "KOI8-R"},
      {"<meta content=\"text/html; charset=koi8-r\">", ""},  // no http-equiv
      {"<meta content=\"text/html; charset=koi8-r\" http-equiv=\"content-type\">", "KOI8-R"},
      {"<meta http-equiv=refresh content=\"0; charset=koi8-r\">", ""},
      {"<meta http-equiv=Content-Type content='text/html;charset = \"iso-8859-2\"'>", "ISO-8859-2"},
      {"<meta charset=\"x-klingon\"><meta charset=\"windows-1250\">", "windows-1250"},
      {"<meta charset=\"koi8-r\" charset=\"utf-8\">", "KOI8-R"},
      {"<META CHARSET=ISO-8859-16>", "ISO-8859-16"},
      {"<meta/charset=latin2>", "ISO-8859-2"},
      {"<meta charset=\" utf-16le \">", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE html><meta charset=cp1251>",
       "windows-1251"},
      {"<p>charset=utf-8</p>", ""},
      {std::string(1100, ' ') + "<meta charset=koi8-r>", ""},
      {"<meta charset=", ""},
  };
  for (const Case& c : cases) {
    // The cut keeps a failure message short for the row that begins with 1100 blanks.
    EXPECT_EQ(EncodingNamedByMeta(c.Page), c.Encoding) << c.Page.substr(0, 120);
  }
}

TEST(CharsetPrescanTest, TheHeadersCharsetParameterNamesAnEncoding) {
  struct Case {
    std::string_view ContentType;
    std::string_view Encoding;
  };
  // The first charset parameter with a value decides: a bare "charset" is passed over, while
  // "utf-8" stands against a later koi8-r. A quoted value runs to its closing quote, and \" does
  // not close it, so the charset inside the title stays part of the title. Without a closing quote
  // the value counts for nothing.
  const Case cases[] = {
      {"text/html; charset=windows-1251", "windows-1251"},
      {"text/html;charset=\"KOI8-R\"", "KOI8-R"},
      {"text/html; charset = utf-8", "UTF-8"},
      {"text/html; charset=iso-8859-16", "ISO-8859-16"},
      {"text/html", ""},
      {"text/html; charset=", ""},
      {"text/html; charset=\"utf-8", ""},
      {"text/html; charset=klingon", ""},
      // Parameters are read by name: another parameter's name or quoted value names nothing.
      {"text/html; mycharset=koi8-r; charset=utf-8", "UTF-8"},
      {"text/html; xcharset=koi8-r", ""},
      {"text/html; Charset=KOI8-R", "KOI8-R"},
      {"text/html; title=\"a;charset=koi8-r\"; charset=windows-1251", "windows-1251"},
      {"text/html; title=\"say \\\"x\\\";charset=koi8-r\"; charset=windows-1251", "windows-1251"},
      {"text/html; charset; charset=koi8-r", "KOI8-R"},
      {"text/html;charset=\"utf-8\";charset=koi8-r", "UTF-8"},
      {"charset=koi8-r", ""},  // the media type is no parameter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodingOfContentType(c.ContentType), c.Encoding) << c.ContentType;
  }
}

// A windows-1251 page whose script tag names the script's charset before the META comes out in
// the page's own charset.
TEST(CharsetPrescanTest, AScriptsCharsetDoesNotGarbleThePage) {
  const std::string head =
      "<html><head><script src=\"/js/app.js\" charset=\"utf-8\"></script>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";
  // The header names no charset, so the META must decide. In windows-1251 the bytes D4 EE F2 EE
  // are the four letters of "Фото"; taken as the script's UTF-8 they would be invalid. The head is
  // ASCII and comes back byte for byte, its META still saying windows-1251.
  EXPECT_EQ(PageTextAsUtf8(head + "<title>\xD4\xEE\xF2\xEE</title>", "text/html"),
            head + "<title>Фото</title>");
}

}  // namespace
}  // namespace tuvaro::core
