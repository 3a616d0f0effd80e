// The CSS declaration read by a browser's own parsers: Chromium, headless,
// parses a page that holds each declaration in a style="..." attribute, a
// style='...' attribute and a <style> element, and compares the cursor it
// computes with the one it computes for the same URL set through the CSSOM
// (CSS.escape in a quoted string), which no code of ours has escaped. An
// attribute cut short by a quote, a character reference or a url() token
// that breaks shows as another cursor, or as none.
#include "temp_folder.h"

#include <tirvale/record/css_cursor.h>
#include <tirvale/record/png_file.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tirvale;

namespace {

// Every byte but letters and digits as \xHH or \uHHHH: a JS string that
// holds any bytes as they are (UTF-8 bytes read as Latin-1 on both sides).
std::string JsString(const std::string &text) {
    std::string out = "'";
    for (const unsigned char c : text) {
        char esc[8];
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out + "'";
}

std::string Output(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
        pclose(pipe);
    }
    return out;
}

TEST(CssBrowser, TheDeclarationStaysWholeInEveryPlaceAPageHoldsIt) {
    const std::string chromium = TIRVALE_CHROMIUM;
    if (chromium.empty()) GTEST_SKIP() << "no Chromium here (apt-get install chromium)";
    record_test::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());

    CssCursor css;
    css.image.width = css.image.height = 4;
    css.image.rgba.assign(64, 255);
    css.image.xHotspot = 3, css.image.yHotspot = 1;
    std::string dataUrl, error;
    ASSERT_TRUE(PngDataUrl(css.image, &dataUrl, &error)) << error;
    // URLs as CssFileUrl makes them from awkward names, and as given.
    const std::vector<std::string> urls = {
        CssFileUrl("c.png"),
        CssFileUrl("my cursor (1).png"),
        CssFileUrl("it's \"quoted\" & <b>.png"),
        CssFileUrl("caf\xC3\xA9 &amp; co.png"),
        "a.png?x=1&copy=2&lt;3",
        "q\"u'o(t)e\\s.png",
        dataUrl,
    };
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\">";
    std::string body, script = "const cases = [\n";
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::string decl = css.Declaration(urls[i]), n = std::to_string(i);
        page += "<style>#t" + n + " { " + decl + " }</style>";
        body += "<div id=\"d" + n + "\" style=\"" + decl + "\">d</div>\n";
        body += "<div id='s" + n + "' style='" + decl + "'>s</div>\n";
        body += "<div id=\"t" + n + "\">t</div>\n";
        script += "  [" + JsString(urls[i]) + ", " + JsString(decl) + "],\n";
    }
    script += R"(];
const wrong = [];
cases.forEach(([url, decl], i) => {
  const ref = document.createElement('div');
  document.body.append(ref);
  ref.style.cursor = 'url("' + CSS.escape(url) + '") 3 1, auto';
  const want = getComputedStyle(ref).cursor;
  if (!want.startsWith('url(')) wrong.push(i + ': the reference did not parse');
  for (const id of ['d', 's', 't']) {
    const el = document.getElementById(id + i);
    const got = getComputedStyle(el).cursor;
    if (got !== want) wrong.push(id + i + ': ' + got + ' for ' + want);
    if (id !== 't' && el.getAttribute('style') !== decl) wrong.push(id + i + ': the attribute holds ' + el.getAttribute('style'));
  }
});
document.body.setAttribute('data-result', wrong.length ? wrong.join(' | ') : 'PASS');
)";
    page += "</head><body>\n" + body + "<script>\n" + script + "</script></body></html>\n";
    const std::filesystem::path html = folder.path() / "page.html";
    std::ofstream(html, std::ios::binary) << page;

    const std::string dom = Output("timeout 120 '" + chromium + "' --headless --no-sandbox --disable-gpu --user-data-dir='" +
                                (folder.path() / "profile").string() + "' --dump-dom 'file://" + html.string() +
                                "' 2>/dev/null");
    const size_t at = dom.find("data-result=\"");
    ASSERT_NE(at, std::string::npos) << "Chromium gave no page back:\n" << dom.substr(0, 2000);
    const std::string result = dom.substr(at + 13, dom.find('"', at + 13) - at - 13);
    EXPECT_EQ(result, "PASS");
}

}  // namespace
