/*
 * Appends the percent-encoded address to a fixed page as its query value: "a&b" makes the result
 * end in "?url=a%26b".
 */
#include "ui/support/web_links.h"

#include <QByteArray>
#include <QUrl>

namespace tuvaro::ui {

std::string TrafficInformationAddress(std::string_view url) {
  const QByteArray encoded =
      QUrl::toPercentEncoding(QByteArray(url.data(), static_cast<qsizetype>(url.size())));
  return std::string(kTrafficInformationURL) + "?url=" + encoded.toStdString();
}

}  // namespace tuvaro::ui
