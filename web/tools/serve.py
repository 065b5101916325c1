#!/usr/bin/env python3
"""Serves the built site on 127.0.0.1 only, at the first free port from 8000
(or the one given) on, and prints its address.

    web/tools/serve.py SITE_DIR [PORT]
"""
import errno
import functools
import http.server
import sys

# Browsers compile WebAssembly while it downloads only when it comes as
# application/wasm, and run modules only with a JavaScript type.
TYPES = {
    '.wasm': 'application/wasm',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml',
    '.css': 'text/css',
    '.html': 'text/html',
    '.png': 'image/png',
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    # The service worker keeps the page offline; the server should hand a
    # new build to it at once rather than a copy some cache kept.
    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit('usage: web/tools/serve.py SITE_DIR [PORT]')
    handler = functools.partial(Handler, directory=sys.argv[1])
    first = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    for port in range(first, first + 100):
        try:
            server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
            break
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
    else:
        sys.exit(f'serve.py: no free port from {first} to {first + 99}')
    print(f'http://127.0.0.1:{port}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
