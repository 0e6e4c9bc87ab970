// The live-view screen of the stand-in page: the area over which the client lays its video grid,
// and the channels of the demo devices to open into it, close, or report offline or deleted.
//   ?nbLive=1    opens the live view at once: the area is sent and the first four channels open
(function () {
  "use strict";

  // The demo devices of the stand-in gateway, two channels each (numbered from 1, as the media
  // library registers the account's devices).
  var cameras = [
    { deviceID: "ZV0001DEMO", devName: "Demo camera 1", channelID: 1, channelName: "Entrance" },
    { deviceID: "ZV0001DEMO", devName: "Demo camera 1", channelID: 2, channelName: "Lobby" },
    { deviceID: "ZV0002DEMO", devName: "Demo camera 2", channelID: 1, channelName: "Car park" },
    { deviceID: "ZV0002DEMO", devName: "Demo camera 2", channelID: 2, channelName: "Back door" }
  ];

  function channel(cam, wnd) {
    return {
      wndID: wnd, token: "", shopCode: "SH01", shopName: "Main Street", deviceID: cam.deviceID,
      devName: cam.devName, devAbility: "PT", chnAbility: "", deviceModel: "IPC-200", brand: "general",
      platForm: 1, accessSource: 1, account: "admin", password: "", channelID: cam.channelID,
      channelName: cam.channelName, definitionMode: 1, isOnline: 1, parentIsOnline: 1
    };
  }

  function send(method, params) { window.nbTest.send(method, params); }

  // The area's place in the page, as the client's window sees it.
  function sendArea() {
    var r = document.getElementById("liveArea").getBoundingClientRect();
    send("SetWndRect", { module: 1, left: Math.round(r.left), right: Math.round(r.right),
                         top: Math.round(r.top), bottom: Math.round(r.bottom) });
  }

  function openCameras(list) {
    send("OpenVideo", { module: 1, channels: list.map(function (c, i) { return channel(c, i); }) });
  }

  function button(box, label, id, onclick) {
    var b = document.createElement("button");
    b.textContent = label;
    b.id = id;
    b.onclick = onclick;
    box.appendChild(b);
  }

  function buildChannelRows() {
    var table = document.getElementById("liveChannels");
    cameras.forEach(function (cam, n) {
      var row = document.createElement("div");
      row.className = "liveRow";
      var name = document.createElement("span");
      name.textContent = cam.devName + " / " + cam.channelName;
      row.appendChild(name);
      var ids = { deviceID: cam.deviceID, channelID: cam.channelID };
      button(row, "Open", "live-open-" + n, function () { openCameras([cam]); });
      button(row, "Close", "live-close-" + n, function () {
        send("CloseVideo", { module: 1, deviceID: cam.deviceID, channelID: cam.channelID });
      });
      button(row, "Offline", "live-offline-" + n, function () {
        send("NotifyDeviceStatus", { status: "offline", deviceID: ids.deviceID, channelID: ids.channelID });
      });
      button(row, "Delete", "live-delete-" + n, function () {
        send("NotifyDeviceStatus", { status: "delete", deviceID: ids.deviceID, channelID: ids.channelID });
      });
      table.appendChild(row);
    });
  }

  function showLive() {
    send("NotifySwitchMenu", { menuPath: "videoSurveillance" });
    location.hash = "#/videoSurveillance";
    document.getElementById("live").scrollIntoView();
    setTimeout(sendArea, 100);
  }

  function whenReady(f) {
    if (window.nbTest && window.nbTest.ready()) { f(); return; }
    setTimeout(function () { whenReady(f); }, 50);
  }

  // Hook for tests and for people at the console.
  window.nbLive = {
    show: showLive, place: sendArea, openAll: function () { openCameras(cameras); }, cameras: cameras
  };

  document.addEventListener("DOMContentLoaded", function () {
    var box = document.getElementById("liveButtons");
    button(box, "Show live view", "live-show", showLive);
    button(box, "Place video area", "live-area", sendArea);
    button(box, "Open all four", "live-open-all", function () { openCameras(cameras); });
    buildChannelRows();
    var follow = function () { if (location.hash === "#/videoSurveillance") sendArea(); };
    window.addEventListener("resize", follow);
    window.addEventListener("scroll", follow);
    if (new URLSearchParams(location.search).get("nbLive") === "1") {
      whenReady(function () {
        showLive();
        setTimeout(function () { openCameras(cameras); }, 600);
      });
    }
  });
})();
