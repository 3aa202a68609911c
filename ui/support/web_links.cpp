#include "ui/support/web_links.h"

#include <QByteArray>
#include <QUrl>

#include "core/qt/shell_utilities.h"
#include "core/text/ascii_case.h"

namespace tuvaro::ui {

std::string TrafficInformationAddress(std::string_view url) {
  const QByteArray encoded =
      QUrl::toPercentEncoding(QByteArray(url.data(), static_cast<qsizetype>(url.size())));
  return std::string(kTrafficInformationURL) + "?url=" + encoded.toStdString();
}

std::string PreviewAddressOf(std::string_view text) {
  std::string address = core::URLToOpen(text);
  if (core::StartsWithNoCase(address, "http://") || core::StartsWithNoCase(address, "https://")) {
    return address;
  }
  return {};
}

}  // namespace tuvaro::ui
