// The remote-door and message screens of the stand-in page, and a pop-up over the live view:
// the areas over which the client lays its door video and its message video, the calls that
// open, close and report them, and what the client sends back (the door's thumbnail, the door
// request, the windows' states).
//   nbDoor.show(), nbDoor.open(n), nbDoor.close(n)
//   nbMessage.show(alarmSeconds, halfLength, n), nbMessage.live(n), nbMessage.close()
//   nbLive.popup(name, show, shade)
(function () {
  "use strict";

  function send(method, params) { window.nbTest.send(method, params); }
  function cameras() { return window.nbLive.cameras; }
  function channel(n, wnd) {
    var cam = cameras()[n];
    return {
      wndID: wnd, token: "", shopCode: "SH01", shopName: "Main Street", deviceID: cam.deviceID,
      devName: cam.devName, devAbility: "Door", chnAbility: "ChnDoor", deviceModel: "VTO-100", brand: "general",
      platForm: 1, accessSource: 1, account: "admin", password: "", channelID: cam.channelID,
      channelName: cam.channelName, definitionMode: 1, isOnline: 1, parentIsOnline: 1
    };
  }
  // An element's place as the client's window sees it.
  function rectOf(id) {
    var r = document.getElementById(id).getBoundingClientRect();
    return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom),
             width: Math.round(r.width), height: Math.round(r.height) };
  }
  function withModule(module, r) { return { module: module, left: r.left, right: r.right, top: r.top, bottom: r.bottom }; }
  function button(box, label, id, onclick) { window.nbLive.button(box, label, id, onclick); }
  function showScreen(menu, section) {
    send("NotifySwitchMenu", { menuPath: menu });
    location.hash = "#/" + menu;
    document.getElementById(section).scrollIntoView();
  }

  // --- remote door (module 200) ---
  var door = {
    place: function () { send("SetWndRect", withModule(200, rectOf("doorArea"))); },
    show: function () { showScreen("accessControl", "door"); setTimeout(door.place, 100); },
    open: function (n) { send("OpenVideo", { module: 200, channels: [channel(n, 0)] }); },
    close: function (n) {
      var cam = cameras()[n];
      send("CloseVideo", { module: 200, deviceID: cam.deviceID, channelID: cam.channelID });
    }
  };

  // --- message detail (module 301) ---
  var message = {
    place: function () {
      send("DialogRectNotify", withModule(301, rectOf("msgDialog")));
      send("SetWndRect", withModule(301, rectOf("msgVideo")));
    },
    dialog: function (on) { document.getElementById("msgDialog").hidden = !on; },
    // The alarm recording of camera n around alarmSeconds (default: ten minutes ago).
    show: function (alarmSeconds, halfLength, n) {
      var t = alarmSeconds || Math.floor(Date.now() / 1000) - 600;
      showScreen("messageCenter", "message");
      message.dialog(true);
      document.getElementById("msgTitle").textContent = "Motion detected at " + cameras()[n || 0].channelName +
        ", " + new Date(t * 1000).toLocaleString();
      setTimeout(function () {
        message.place();
        send("OpenRecord", { module: 301, recordTime: t * 1000, recordLengthOfTime: halfLength === undefined ? 30 : halfLength,
                             channels: [channel(n || 0, 0)] });
      }, 100);
    },
    live: function (n) {
      showScreen("messageCenter", "message");
      message.dialog(true);
      setTimeout(function () {
        message.place();
        send("OpenVideo", { module: 301, channels: [channel(n || 0, 0)] });
      }, 100);
    },
    close: function () {
      var cam = cameras()[0];
      send("CloseVideo", { module: 301, deviceID: cam.deviceID, channelID: cam.channelID });
      message.dialog(false);
    }
  };

  // --- a pop-up of the live view: a hole in the video, the rest of the window dimmed ---
  function popup(name, show, shade) {
    var box = document.getElementById("livePopup");
    box.hidden = !show;
    var r = rectOf("livePopup");
    send("SetMask", { module: 1, left: r.left, top: r.top, width: r.width, height: r.height, show: show, name: name,
                      shade: shade });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var doorBox = document.getElementById("doorButtons");
    button(doorBox, "Show remote door", "door-show", door.show);
    cameras().forEach(function (cam, n) {
      button(doorBox, "Door: " + cam.channelName, "door-open-" + n, function () { door.open(n); });
    });
    button(doorBox, "Close", "door-close", function () { door.close(0); });
    var msgBox = document.getElementById("msgButtons");
    button(msgBox, "Alarm 10 min ago (30 s)", "msg-record", function () { message.show(0, 30, 0); });
    button(msgBox, "Alarm 10 min ago (length 0)", "msg-record-0", function () { message.show(0, 0, 0); });
    button(msgBox, "Live", "msg-live", function () { message.live(0); });
    button(document.getElementById("msgDialogButtons"), "Close", "msg-close", message.close);
    var liveBox = document.getElementById("liveButtons");
    button(liveBox, "Pop-up (shaded)", "live-popup", function () { popup("devicePopup", true, true); });
    button(liveBox, "Pop-up off", "live-popup-off", function () { popup("devicePopup", false, true); });
    button(document.getElementById("livePopup"), "Close", "live-popup-close", function () { popup("devicePopup", false, true); });
  });

  window.nbDoor = door;
  window.nbMessage = message;
  window.nbLive.popup = popup;
})();
