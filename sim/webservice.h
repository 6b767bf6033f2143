#pragma once
// The organisation's web server: group icons under /icons64x64/, alert
// sounds under /clientaudio/ and the offered update's image under /files/
// (GET and HEAD). Unknown names and names with a path separator get 404
// with an empty body.
#include "httpservice.h"

class WebService : public HttpService
{
public:
    explicit WebService(SimContext &context);

protected:
    void addRoutes() override;
};
