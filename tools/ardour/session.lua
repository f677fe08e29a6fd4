-- Drives Ardour 7 headless (Debian's ardour7-lua) for tools/ardour/ardour-check.sh.
--
--   ardour7-lua session.lua create DIR PLUGIN INPUTS OUTPUTS ["NAME=VALUE" ...]
--     Makes a 48 kHz session in DIR (dummy audio backend), records two seconds of its sine
--     input on a track with INPUTS/OUTPUTS channels, saves that as the snapshot "dry", then
--     inserts PLUGIN on the track before its fader, sets each parameter found by its NAME to
--     the normalized VALUE, and saves the snapshot "wet". Prints the plug-in and its parameters.
--   ardour7-lua session.lua show DIR
--     Reopens the snapshot "wet", checks that the plug-in is still before the fader, and prints
--     the plug-in and its parameters the same way, so that the two listings can be compared
--     line by line.
local mode, dir = arg[1], arg[2]
local snapshot = "wet"

local function fail(message)
    print("FAIL: " .. message)
    os.exit(1)
end

-- The one insert on the track (the check puts exactly one there).
local function only_insert(track)
    local proc = track:nth_plugin(0)
    if proc:isnil() then fail("no plug-in on track " .. track:name()) end
    if not track:nth_plugin(1):isnil() then fail("more than one plug-in on track " .. track:name()) end
    return proc:to_insert()
end

-- The track's processors, in their order.
local function processors(track)
    local list = {}
    while true do
        local p = track:nth_processor(#list)
        if p:isnil() then return list end
        list[#list + 1] = p
    end
end

-- The track's processors in their order, by name, the fader (the track's amp) marked: the trim
-- is an amp called "Amp" too.
local function processor_order(track)
    local names, amp = {}, track:amp()
    for _, p in ipairs(processors(track)) do
        names[#names + 1] = p:sameinstance(amp) and p:name() .. " (the fader)" or p:name()
    end
    return table.concat(names, ", ")
end

-- Whether the plug-in comes before the fader in the track's processor order. The check stands for
-- a plug-in inserted as a user inserts one, pre-fader, and renders it there: a session that puts
-- it elsewhere, even now and then, makes the check measure another chain.
local function before_fader(track, proc)
    local amp = track:amp()
    for _, p in ipairs(processors(track)) do
        if p:sameinstance(amp) then return false end
        if p:sameinstance(proc) then return true end
    end
    return false
end

local function check_before_fader(track, proc)
    if not before_fader(track, proc) then
        fail(string.format("the plug-in is not before the fader on track %s: %s", track:name(),
            processor_order(track)))
    end
    print("placed: before the fader")
end

local function print_insert(insert)
    local plugin = insert:plugin(0)
    print(string.format("plugin '%s' %s in=%d out=%d", plugin:name(), ARDOUR.PluginType.name(insert:type()),
        insert:input_streams():n_audio(), insert:output_streams():n_audio()))
    for k = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(k) then
            print(string.format("param %d '%s' = %.6f", k, plugin:parameter_label(k),
                ARDOUR.LuaAPI.get_plugin_insert_param(insert, k, false)))
        end
    end
end

-- Parameter numbers differ between the builds (the VST3 adapter adds its own parameters), so
-- every parameter is found by the name the plug-in gives it; a name must match exactly once.
local function parameter_by_name(plugin, name)
    local found = nil
    for k = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(k) and plugin:parameter_label(k) == name then
            if found then fail("two parameters are called '" .. name .. "'") end
            found = k
        end
    end
    if not found then fail("no parameter called '" .. name .. "'") end
    return found
end

local function find_plugin_info(path)
    for info in ARDOUR.LuaAPI.list_plugins():iter() do
        if info.path == path or string.find(info.path, path, 1, true) == 1 then return info end
    end
    fail("Ardour does not list " .. path .. " (not scanned, or not on VST3_PATH/LXVST_PATH)")
end

local function record_input(track, seconds)
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    sleep(seconds)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    sleep(1)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:disable_record(false, false)
    local range = Session:locations():session_range_location()
    if not range then fail("nothing was recorded") end
    print("recorded samples: " .. (range:_end():samples() - range:start():samples()))
end

-- Ardour 7's Lua adds a processor only by an index among the track's processors of the moment,
-- and index 0 put the plug-in after the fader in about one session of ten. So the plug-in is
-- added at the end (index -1), and then the order of the processors shown to the user is given
-- outright, with the plug-in right before the fader (the track's amp). The process thread applies
-- a new order on its next cycle: the script waits for it, up to 10 s.
local function move_before_fader(track, proc)
    local amp, order = track:amp(), ARDOUR.ProcessorList()
    for _, p in ipairs(processors(track)) do
        if p:sameinstance(amp) then order:push_back(proc) end
        -- Only the processors shown to the user are ordered: Ardour places the others itself.
        if p:display_to_user() and not p:sameinstance(proc) then order:push_back(p) end
    end
    if track:reorder_processors(order, nil) ~= 0 then fail("cannot move the plug-in before the fader") end
    for _ = 1, 200 do
        if before_fader(track, proc) then return end
        sleep(0.05)
    end
end

local function save(name)
    -- Arguments: snapshot name, pending, switch to snapshot, template only, for archive, only used assets.
    if Session:save_state(name, false, false, false, false, false) ~= 0 then fail("cannot save " .. name) end
end

if mode == "show" then
    if not load_session(dir, snapshot) then fail("cannot reopen " .. dir) end
    for track in Session:get_tracks():iter() do
        local insert = only_insert(track)
        check_before_fader(track, insert)
        print_insert(insert)
    end
    close_session()
    return
end
if mode ~= "create" then fail("usage: create DIR PLUGIN INPUTS OUTPUTS [NAME=VALUE ...] | show DIR") end

local path, inputs, outputs = arg[3], tonumber(arg[4]), tonumber(arg[5])
local settings = {}
for k = 6, #arg do
    local name, value = string.match(arg[k], "^(.-)=([-%d.eE]+)$")
    if not name then fail("not NAME=VALUE: " .. arg[k]) end
    settings[#settings + 1] = { name = name, value = tonumber(value) }
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend:set_device_name("Sine Wave") ~= 0 then fail("the dummy backend has no sine input") end
if not create_session(dir, snapshot, 48000) then fail("cannot create a session in " .. dir) end
local info = find_plugin_info(path)

local track = Session:new_audio_track(inputs, outputs, nil, 1, "FX", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
record_input(track, 2)
save("dry")

local proc = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, info.type, "")
if proc:isnil() then fail("cannot instantiate " .. info.name) end
if track:add_processor_by_index(proc, -1, nil, true) ~= 0 then
    fail(string.format("cannot insert %s on a %d-in %d-out track", info.name, inputs, outputs))
end
move_before_fader(track, proc)
check_before_fader(track, proc)
local insert = proc:to_insert()
local plugin = insert:plugin(0)
for _, s in ipairs(settings) do
    local k = parameter_by_name(plugin, s.name)
    if not ARDOUR.LuaAPI.set_plugin_insert_param(insert, k, s.value) then
        fail(string.format("cannot set '%s' (parameter %d) to %g", s.name, k, s.value))
    end
    local now = ARDOUR.LuaAPI.get_plugin_insert_param(insert, k, false)
    if math.abs(now - s.value) > 1e-4 then
        fail(string.format("'%s' reads %.6f after being set to %.6f", s.name, now, s.value))
    end
    print(string.format("set '%s' (parameter %d) = %g", s.name, k, s.value))
end
sleep(0.5) -- a few engine cycles with the new values before saving
print_insert(insert)
save("")
close_session()
