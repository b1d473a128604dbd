"""An HTTP server on the loopback that counts the requests it gets, for tests
that show a path never reaches the network."""
import contextlib
import http.server
import threading


class CountingServer(http.server.ThreadingHTTPServer):
    requests = 0


@contextlib.contextmanager
def serving(body):
    """Serves `body` for every GET; yields the running server."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.server.requests += 1
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = CountingServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield server
    finally:
        server.shutdown()
        server.server_close()
