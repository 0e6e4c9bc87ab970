<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>NotifyPopup</name>
    <message>
        <source>Click to open the folder</source>
        <translation>点击打开所在文件夹</translation>
    </message>
</context>
</TS>
