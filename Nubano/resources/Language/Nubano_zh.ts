<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Notice</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Application had runned!</source>
        <translation>程序已经在运行！</translation>
    </message>
    <message>
        <source>unKnow</source>
        <translation>未知</translation>
    </message>
</context>
</TS>
