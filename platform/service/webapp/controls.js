// Buttons for the calls of the client's window, menus and notices, presets of the gateway's
// version reply, and a start-up script given in the page address:
//   ?nbAnswer=1                       answer the client's questions with yes (close when asked)
//   ?nbAnswer=no,yes                  answer them in this order (yes once the list is used up)
//   ?nbScript=[["Method", {params}, delayMs], ...]   sent in order once the bridge is up
(function () {
  "use strict";

  var menus = [
    ["Live view", "videoSurveillance"], ["Remote door", "accessControl"], ["Messages", "messageCenter"],
    ["Devices (no native page)", "deviceList"]
  ];
  var current = "";
  var fullScreen = false;
  var messageNo = 0;

  // The gateway's version reply, as "data"; the installed client is told by clientInfo.ini.
  function versionPreset(version, least, privacy) {
    return {
      version: version, filesize: "1048576", url: location.origin + "/packages/Nubano-" + version + ".zip",
      leastVersion: least, desc: "What is new in " + version, privacyPolicyVersion: privacy
    };
  }
  var presets = [
    ["No newer version", versionPreset("V1.000.0.1.R", "V1.000.0.1.R", "1")],
    ["Newer version", versionPreset("V1.000.99.1.R", "V1.000.0.1.R", "1")],
    ["Forced update", versionPreset("V1.000.99.1.R", "V1.000.99.0.R", "1")],
    ["Newer privacy policy", versionPreset("V1.000.0.1.R", "V1.000.0.1.R", "V1.000.99.0.R")]
  ];

  function button(box, label, id, onclick) {
    var b = document.createElement("button");
    b.textContent = label;
    b.id = id;
    b.onclick = onclick;
    document.getElementById(box).appendChild(b);
  }

  function setVersion(label, data) {
    var xhr = new XMLHttpRequest();
    xhr.open("POST", "/_control/version");
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.onload = function () {
      document.getElementById("serviceState").textContent =
        xhr.status === 200 ? "version reply: " + label + " (restart Nubano)" : "refused (" + xhr.status + ")";
    };
    xhr.send(JSON.stringify(data));
  }

  function runScript(steps) {
    var i = 0;
    function next() {
      if (i >= steps.length) return;
      var step = steps[i++];
      setTimeout(function () { window.nbTest.send(step[0], step[1] || {}); next(); }, step[2] || 0);
    }
    next();
  }

  function whenReady(f) {
    if (window.nbTest && window.nbTest.ready()) { f(); return; }
    setTimeout(function () { whenReady(f); }, 50);
  }

  document.addEventListener("DOMContentLoaded", function () {
    var send = function (m, p) { window.nbTest.send(m, p); };
    menus.forEach(function (m) {
      button("menuButtons", m[0], "menu-" + m[1], function () {
        send("NotifySwitchMenu", { menuPath: m[1] });
        current = m[1];
        location.hash = "#/" + m[1];
      });
    });
    button("menuButtons", "Close this menu", "menu-close", function () { send("CloseMenu", { menuPath: current }); });
    button("windowButtons", "Full screen", "win-full", function () {
      fullScreen = !fullScreen;
      send("FullScreen", { bFullScreen: fullScreen });
    });
    button("windowButtons", "Minimise", "win-min", function () { send("MinSize", {}); });
    button("windowButtons", "Close", "win-close", function () { send("CloseApp", {}); });
    button("windowButtons", "Log out", "win-logout", function () { send("NotifyLoginOut", {}); current = ""; });
    document.getElementById("textNotice").onclick = function () {
      send("TextNotify", { content: document.getElementById("noticeText").value });
    };
    document.getElementById("linkNotice").onclick = function () {
      messageNo += 1;
      send("MessageNotify", { content: document.getElementById("noticeText").value,
                              messageID: "MSG-" + messageNo, messageType: 1 });
    };
    presets.forEach(function (p, n) {
      button("serviceButtons", p[0], "version-" + n, function () { setVersion(p[0], p[1]); });
    });

    var query = new URLSearchParams(location.search);
    var answers = query.get("nbAnswer");
    if (answers === "1") {
      window.nbTest.autoAnswer = true;
    } else if (answers) {
      var queue = answers.split(",");
      window.confirm = function () { return (queue.length ? queue.shift() : "yes") === "yes"; };
    }
    var script = query.get("nbScript");
    if (script) {
      var steps = [];
      try { steps = JSON.parse(script); } catch (e) { steps = []; }
      whenReady(function () { runScript(steps); });
    }
  });
})();
