/*
 * Registers the web server's three GET routes. Each handler passes the rest of the path to the
 * media store or the update offer and turns the result into a response.
 */
#include "webservice.h"
#include "mediastore.h"
#include "updateoffer.h"
#include <httplib.h>

WebService::WebService(SimContext &context)
    : HttpService("web", "/", context, true)
{
}

void WebService::addRoutes()
{
    // The pattern also matches an empty name or one with slashes, so the store behind the route
    // decides what exists.
    route("GET", R"(/icons64x64/(.*))", false,
          [this](const httplib::Request &req, httplib::Response &res) {
              QByteArray bytes;
              if (ctx.media->icon(QString::fromStdString(req.matches[1]), &bytes))
                  answer(res, 200, bytes, "image/png");
              else
                  answer(res, 404, QByteArray(), "text/plain");
          });
    route("GET", R"(/clientaudio/(.*))", false,
          [this](const httplib::Request &req, httplib::Response &res) {
              QByteArray bytes;
              if (ctx.media->sound(QString::fromStdString(req.matches[1]), &bytes))
                  answer(res, 200, bytes, "audio/wav");
              else
                  answer(res, 404, QByteArray(), "text/plain");
          });
    route("GET", R"(/files/(.*))", false,
          [this](const httplib::Request &req, httplib::Response &res) {
              // httplib runs GET handlers for HEAD requests too, so the method is passed on; the
              // offer can answer the two differently.
              const UpdateOffer::Answer offered = ctx.update->answer(
                  QString::fromStdString(req.matches[1]), req.method == "HEAD", ctx.filesBase);
              answer(res, offered.status, offered.body, "application/octet-stream");
              // Filled in only for a redirect; other answers carry no Location header.
              if (!offered.location.isEmpty())
                  res.set_header("Location", offered.location.toStdString());
          });
}
