"""A small WebDriver client over the W3C protocol, standard library only."""

import base64
import json
import urllib.error
import urllib.request

# The key of an element reference in the protocol's answers.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# The web view draws without compositing, and WebKit takes a screenshot only after the page has
# drawn a frame following the request: a page that stands still draws none, and the request
# waits until something on it changes (past any deadline on an error screen). So while a
# screenshot is taken the page repaints one transparent pixel a frame, between two colours that
# are both fully transparent: the screen stays exactly as the user sees it.
# A function body for execute_async, which answers two frames after it starts, when what the
# last change of the page drew is on the screen.
KEEP_DRAWING = """
const done = arguments[arguments.length - 1];
const dot = document.createElement("div");
dot.setAttribute("aria-hidden", "true");
dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
document.documentElement.appendChild(dot);
window.__screenshotDot = dot;
let even = false;
const step = () => {
  if (!dot.isConnected) return;
  even = !even;
  dot.style.backgroundColor = even ? "rgba(255, 255, 255, 0)" : "rgba(0, 0, 0, 0)";
  requestAnimationFrame(step);
};
requestAnimationFrame(() => requestAnimationFrame(() => { step(); done(true); }));
"""
STOP_DRAWING = "window.__screenshotDot.remove(); delete window.__screenshotDot;"


class WebDriverError(Exception):
    """An error answer of the driver: its error code and message."""

    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


class Session:
    """One session: the program the driver started, with its one web view."""

    def __init__(self, driver_url, capabilities, timeout=30):
        self.driver_url = driver_url
        # The driver waits for the program to start; a program that never lets the driver in
        # would hang here without a time-out.
        answer = request(driver_url, "POST", "/session", {"capabilities": capabilities}, timeout)
        self.id = answer["sessionId"]
        self.capabilities = answer.get("capabilities", {})

    def command(self, method, path, body=None, timeout=30):
        return request(self.driver_url, method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        """Runs the body of a function in the page and returns its value."""
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        """Runs the body of a function whose last argument is the callback that answers."""
        self.command("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self.command(
            "POST", "/execute/async", {"script": script, "args": list(args)}, timeout + 10
        )

    def window_rect(self):
        return self.command("GET", "/window/rect")

    def find_elements(self, xpath):
        found = self.command("POST", "/elements", {"using": "xpath", "value": xpath})
        return [element[ELEMENT] for element in found]

    def click(self, element):
        self.command("POST", f"/element/{element}/click", {})

    def perform(self, *sources):
        """Input as a user gives it: each source a key or pointer device with its actions."""
        self.command("POST", "/actions", {"actions": list(sources)})
        self.command("DELETE", "/actions")

    def screenshot(self, path):
        self.execute_async(KEEP_DRAWING)
        try:
            # WebKit answers with the view's image as it was before the frame that let it answer
            # (that frame's pixels reach the view just after): right after a resize, that image
            # can be the empty one of the new size. The second answer comes after the first
            # one's frame is in the view.
            self.command("GET", "/screenshot")
            data = self.command("GET", "/screenshot")
        finally:
            self.execute(STOP_DRAWING)
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def delete(self):
        request(self.driver_url, "DELETE", f"/session/{self.id}", None, 30)


def request(driver_url, method, path, body, timeout):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json; charset=utf-8"} if data else {}
    req = urllib.request.Request(driver_url + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as reply:
            return json.loads(reply.read() or b"{}").get("value")
    except urllib.error.HTTPError as error:
        try:
            value = json.loads(error.read()).get("value", {})
        except ValueError:
            value = {}
        raise WebDriverError(error.code, value.get("error"), value.get("message")) from None
