// The device-ability state of the stand-in gateway (siren time, signal strength, privacy mode,
// on line) and the reply of the next request of one path: "DM0003", chunked, or none at all.
(function () {
  "use strict";

  var paths = {
    privacy: "/gateway/devicemanage/ability/getDeviceCloseCameraStatus",
    privacyChange: "/gateway/devicemanage/ability/setDeviceCloseCameraStatus",
    siren: "/gateway/devicemanage/ability/setDeviceSirenStart",
    light: "/gateway/devicemanage/ability/setDeviceCameraStatus",
    signal: "/gateway/devicemanage/lowPower/getSimSignalStrength"
  };

  function value(id) { return document.getElementById(id).value; }

  function post(path, body, label) {
    var xhr = new XMLHttpRequest();
    xhr.open("POST", path);
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.onload = function () {
      document.getElementById("abilityState").textContent = xhr.status === 200 ? label : "refused (" + xhr.status + ")";
    };
    xhr.send(JSON.stringify(body));
  }

  function setState(change, label) {
    var state = { deviceId: value("abilityDevice"), sirenSeconds: parseInt(value("abilitySiren"), 10) || 0,
                  signal: parseInt(value("abilitySignal"), 10) || 0, online: true, privacy: {} };
    change(state);
    post("/_control/ability", state, label);
  }

  function privacy(status) {
    return function (s) { s.privacy[value("abilityChannel")] = status; };
  }

  function scriptNext(path, reply, label) {
    reply.path = path;
    reply.method = "POST";
    post("/_control/script", reply, label);
  }

  function button(box, label, id, onclick) {
    var b = document.createElement("button");
    b.textContent = label;
    b.id = id;
    b.onclick = onclick;
    document.getElementById(box).appendChild(b);
  }

  document.addEventListener("DOMContentLoaded", function () {
    if (!document.getElementById("abilityButtons")) return;
    button("abilityButtons", "Apply siren and signal", "ability-apply", function () {
      setState(function () {}, "siren and signal set");
    });
    button("abilityButtons", "Privacy on", "ability-privacy-on", function () { setState(privacy("on"), "privacy on"); });
    button("abilityButtons", "Privacy off", "ability-privacy-off", function () { setState(privacy("off"), "privacy off"); });
    button("abilityButtons", "Device off line", "ability-offline", function () {
      setState(function (s) { s.online = false; }, "device off line (DM0003)");
    });
    Object.keys(paths).forEach(function (k) {
      button("abilityReplyButtons", "Next " + k + ": DM0003", "ability-dm0003-" + k, function () {
        scriptNext(paths[k], { body: JSON.stringify({ code: "DM0003", errorMsg: "device off line", data: null }) },
                   "next " + k + " reply: DM0003");
      });
      button("abilityReplyButtons", "Next " + k + ": chunked", "ability-chunked-" + k, function () {
        var whole = JSON.stringify({ code: "0", errorMsg: "", data: { status: "off", intensity: 42, time: 10 } });
        scriptNext(paths[k], { chunks: [whole.slice(0, 9), whole.slice(9, 20), whole.slice(20)], chunkDelayMs: 200 },
                   "next " + k + " reply: chunked");
      });
      button("abilityReplyButtons", "Next " + k + ": no answer", "ability-silent-" + k, function () {
        scriptNext(paths[k], { noAnswer: true }, "next " + k + " reply: none (time-out)");
      });
    });
  });
})();
